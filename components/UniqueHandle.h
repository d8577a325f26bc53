// A move-only owner for a Win32 handle, in the manner of std::unique_ptr
// with a deleter.
#pragma once

#include <windows.h>

#include <utility>

/// Owns one handle and releases it with Traits::Close. Traits also names the
/// handle type and its empty value.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::Empty(); }

    Handle Release()
    {
        return std::exchange(handle_, Traits::Empty());
    }

    void Reset(Handle handle = Traits::Empty())
    {
        const Handle old = std::exchange(handle_, handle);
        if (old != Traits::Empty())
            Traits::Close(old);
    }

private:
    Handle handle_ = Traits::Empty();
};

/// A GDI object (font, brush, pen, bitmap) released with DeleteObject.
template <typename GdiHandle>
struct GdiObjectTraits {
    using Handle = GdiHandle;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};

/// A device context obtained with GetDC, given back with ReleaseDC.
struct ScreenDcTraits {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ReleaseDC(nullptr, h); }
};

/// An icon the program loaded at a size of its own, destroyed with
/// DestroyIcon.
struct IconTraits {
    using Handle = HICON;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { DestroyIcon(h); }
};

/// A hook set with SetWindowsHookEx, removed with UnhookWindowsHookEx.
struct HookTraits {
    using Handle = HHOOK;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { UnhookWindowsHookEx(h); }
};

/// A timer of the thread's own (no window) set with SetTimer, stopped with
/// KillTimer.
struct ThreadTimerTraits {
    using Handle = UINT_PTR;
    static Handle Empty() { return 0; }
    static void Close(Handle h) { KillTimer(nullptr, h); }
};

using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueScreenDc = UniqueHandle<ScreenDcTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueHook = UniqueHandle<HookTraits>;
using UniqueThreadTimer = UniqueHandle<ThreadTimerTraits>;
