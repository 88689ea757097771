// A vertex buffer in plain memory for tests that read what an effect wrote, without a device.
#pragma once

#include <vector>

#include "platform/d3d8/d3d8.h"

// Backs the Direct3D vertex buffer interface with a zeroed byte vector: code under test writes
// through Lock and the test reads the same bytes through As. Lock ignores offset, size and flags
// and hands out the start of the storage. Reference counts are inert, so Release never frees the
// object and its owner must.
class FakeVertexBuffer : public IDirect3DVertexBuffer8 {
public:
    explicit FakeVertexBuffer(size_t bytes) : bytes_(bytes, 0) {}
    ~FakeVertexBuffer() override = default;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice8** device) override {
        *device = nullptr;
        return E_FAIL;
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT, UINT, BYTE** data, DWORD) override {
        ++locks;
        *data = bytes_.data();
        return D3D_OK;
    }
    HRESULT Unlock() override {
        ++unlocks;
        return D3D_OK;
    }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override {
        *desc = {};
        desc->Size = static_cast<UINT>(bytes_.size());
        return D3D_OK;
    }

    template <class T> T* As() { return reinterpret_cast<T*>(bytes_.data()); }

    int locks = 0;
    int unlocks = 0;

private:
    std::vector<BYTE> bytes_;
};
