// A real CPU device behind a call recorder, for tests that count draws and state changes.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/recording_device.h"

class RecordedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &inner_),
                  D3D_OK);
        device_.emplace(inner_);
    }
    void TearDown() override {
        device_.reset();
        if (inner_) {
            // What is bound keeps its device alive: unbind before the last release.
            inner_->SetStreamSource(0, nullptr, 0);
            inner_->SetTexture(0, nullptr);
            inner_->Release();
        }
        if (d3d_) {
            d3d_->Release();
        }
    }

    RecordingDevice& Device() { return *device_; }

    IDirect3D8* d3d_ = nullptr;
    IDirect3DDevice8* inner_ = nullptr;
    std::optional<RecordingDevice> device_;
};
