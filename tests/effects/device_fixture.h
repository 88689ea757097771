// A real CPU device behind a call recorder, for tests that count draws and state changes.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "platform/d3d8/d3d8.h"
#include "tests/d3d8/device_setup.h"
#include "platform/d3d8/recording_device.h"

class RecordedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        inner_ = CreateTestDevice(d3d_);
        ASSERT_NE(inner_, nullptr);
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
