// The base of every window component: a window handle with its place in the
// parent, its alignment and its share of the window procedure.
#pragma once

#include <windows.h>

class TForm;

/// Position and size in pixels, relative to the parent's client area.
struct TBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TBounds&) const = default;
};

/// How a control follows its parent's client area when that is resized.
enum class TAlign {
    None,    ///< keeps its place and size
    Left,    ///< keeps its width, takes the full height at the left
    Client,  ///< fills what the other aligned controls leave
};

/// What a component's window is made of: its window class, text and styles.
struct TWindowParams {
    const wchar_t* className = nullptr;
    const wchar_t* text = L"";
    DWORD style = 0;
    DWORD exStyle = 0;
};

/// Layout rescaling: every stored position and size is multiplied by
/// numerator / denominator.
struct TScale {
    int numerator = 1;
    int denominator = 1;
    int Apply(int value) const { return MulDiv(value, numerator, denominator); }
    TBounds Apply(const TBounds& b) const { return {Apply(b.left), Apply(b.top), Apply(b.width), Apply(b.height)}; }
};

class TControl {
public:
    TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    /// Destroys the control's window, if it still has one.
    virtual ~TControl();

    HWND Handle() const { return handle_; }
    /// Paints whatever part of the control is waiting to be painted, now,
    /// without handling any other message.
    void Update() const;
    TAlign Align() const { return align_; }
    void SetBounds(const TBounds& bounds);
    /// Where the form's stored layout puts the control, before rescaling.
    const TBounds& StoredBounds() const { return storedBounds_; }
    /// Takes the form's font and its stored bounds rescaled by the form's
    /// current factor (after the form's pixels per inch changed).
    void FollowScale(const TForm& form);

    /// The control a window belongs to, or null.
    static TControl* FromHandle(HWND window);

    /// A notification (WM_COMMAND code) that the control's window sent its
    /// parent.
    virtual void Notify(WORD /*code*/) {}

    /// A message taken from the queue for the control's window, before the
    /// dialog keys and its dispatch; true drops it.
    virtual bool FilterMessage(const MSG& /*msg*/) { return false; }

    /// The window is going (its parent destroys it): untie it from this
    /// control and forget its handle.
    void HandleDestroyed();

protected:
    /// Creates the window and ties it to this control. A window of a system
    /// class (a button, an edit box) keeps its class's window procedure; the
    /// control hears of it through its notifications (Notify) and the
    /// messages queued for it (FilterMessage). A child window (parent not
    /// null) takes id as its control id.
    void CreateHandle(const TWindowParams& params, const TBounds& bounds, HWND parent, int id);
    /// Creates a component's window inside parent at its stored bounds,
    /// rescaled for the form, with a fresh id and the form's font.
    void CreateInForm(TForm& form, HWND parent, const TWindowParams& params, const TBounds& storedBounds);
    /// Destroys the window now (a form whose window must go before the
    /// resources it lent the window).
    void DestroyHandle();
    void SetAlign(TAlign align) { align_ = align; }

    /// Window procedure for the window classes of this layer: ties the
    /// window to its control on WM_NCCREATE and forwards every message to
    /// HandleMessage. No exception leaves it.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    /// Registers a window class of this layer once.
    static void RegisterClassOnce(const wchar_t* className, HBRUSH background);
    /// Messages of a window of this layer's own classes; the default is
    /// DefWindowProc's handling.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    /// Routes a WM_COMMAND from a child window to the child's control.
    static bool RouteCommand(WPARAM wParam, LPARAM lParam);

private:
    LRESULT HandleGuarded(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    HWND handle_ = nullptr;
    TBounds storedBounds_;
    HFONT font_ = nullptr;  // not owned: the form's font
    TAlign align_ = TAlign::None;
};
