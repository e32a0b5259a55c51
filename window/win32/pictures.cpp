// SPDX-License-Identifier: MIT
#include "window/win32/pictures.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <stdexcept>
#include <string>

namespace glowdance {
namespace {

using Microsoft::WRL::ComPtr;

void Check(HRESULT Result, const char* What) {
    if (FAILED(Result)) {
        throw std::runtime_error(std::string(What) + " failed (0x" +
                                 std::to_string(static_cast<unsigned long>(Result)) + ")");
    }
}

// COM for the decoder only: initialised here if the thread has not done it already.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

} // namespace

void Picture::Draw(HDC Target, int Left, int Top, int Width, int Height) const {
    if (!bitmap_) {
        return;
    }
    const HDC source = CreateCompatibleDC(Target);
    const HGDIOBJ previous = SelectObject(source, bitmap_.get());
    if (Width != size_.cx || Height != size_.cy) {
        SetStretchBltMode(Target, HALFTONE);
    }
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(Target, Left, Top, Width, Height, source, 0, 0, size_.cx, size_.cy, blend);
    SelectObject(source, previous);
    DeleteDC(source);
}

Picture LoadPictureResource(int Id, int Scale) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(10));
    const HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes) {
        throw std::runtime_error("picture resource " + std::to_string(Id) + " is missing");
    }
    const DWORD length = SizeofResource(instance, found);

    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(&factory)),
          "Creating the picture decoder");
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(&stream), "Creating a picture stream");
    Check(stream->InitializeFromMemory(bytes, length), "Reading the picture");
    ComPtr<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                           &decoder),
          "Decoding the picture");
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, &frame), "Decoding the picture's first frame");
    ComPtr<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(&converter), "Creating a picture converter");
    Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          "Converting the picture");
    UINT width = 0;
    UINT height = 0;
    Check(converter->GetSize(&width, &height), "Measuring the picture");

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // rows top down, as WIC gives them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) {
        throw std::runtime_error("no memory for a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height));
    }
    Check(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits)),
          "Copying the picture");
    return Picture(std::move(bitmap), SIZE{static_cast<LONG>(width), static_cast<LONG>(height)},
                   Scale);
}

UniqueIcon LoadIconResource(int Id, int Size) {
    UniqueIcon icon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(Id),
                                                  IMAGE_ICON, Size, Size, LR_DEFAULTCOLOR)));
    if (!icon) {
        throw std::runtime_error("icon resource " + std::to_string(Id) + " is missing");
    }
    return icon;
}

UniqueIcon PointerFromIcon(HICON Icon, POINT HotSpot) {
    ICONINFO info{};
    if (!GetIconInfo(Icon, &info)) {
        throw std::runtime_error("reading an icon for a mouse pointer failed");
    }
    info.fIcon = FALSE;
    info.xHotspot = static_cast<DWORD>(HotSpot.x);
    info.yHotspot = static_cast<DWORD>(HotSpot.y);
    UniqueIcon pointer(CreateIconIndirect(&info));
    // GetIconInfo hands out copies of the images; the pointer has copies of its own.
    DeleteObject(info.hbmMask);
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    if (!pointer) {
        throw std::runtime_error("making a mouse pointer failed");
    }
    return pointer;
}

} // namespace glowdance
