// A top-level window holding components: stored layout with its rescaling
// for the screen's pixels per inch, alignment of its children, first-show
// centring and keyboard focus.
#pragma once

#include "Control.h"
#include "UniqueHandle.h"

/// The stored settings of a form, in the pixels of the screen it was
/// designed on.
struct TFormLayout {
    const wchar_t* windowClass = nullptr;
    const wchar_t* caption = L"";
    int clientWidth = 0;
    int clientHeight = 0;
    const wchar_t* fontFace = nullptr;
    int fontHeight = 0;        ///< negative: character height in pixels
    int designTextHeight = 0;  ///< height of "0" in the font when designed
    int designPixelsPerInch = 96;
};

class TForm : public TControl {
public:
    ~TForm() override;

    /// The factor by which stored positions and sizes are rescaled.
    const TScale& Scale() const { return scale_; }
    /// The form's font, which its components share.
    HFONT Font() const { return font_.Get(); }
    /// The pixels per inch the form is laid out for.
    int PixelsPerInch() const { return pixelsPerInch_; }
    /// A fresh id for a component's window.
    int NextControlId() { return nextControlId_++; }

    /// Shows the form; the first show centres it on the work area, never
    /// left of or above the desktop's top-left corner.
    void Show(int showCommand = SW_SHOWNORMAL);

    /// Makes this the application's main form: it owns the taskbar button
    /// and closing it ends the message loop.
    void BecomeMainForm();

protected:
    /// Creates the form's window for a screen of the given pixels per inch:
    /// the font is scaled to it and, when "0" in that font is not as high as
    /// when the layout was designed, so is every position and size. The
    /// window shows the program's icon (resource 1) at the sizes Windows
    /// draws for that pixels per inch.
    TForm(const TFormLayout& layout, int pixelsPerInch);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnSize(WPARAM kind);
    LRESULT OnActivate(WPARAM wParam);
    void OnSetFocus();
    void OnCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetDefId() const;
    void OnNextDialogControl(WPARAM wParam, LPARAM lParam);
    void OnDpiChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetDpiScaledSize(WPARAM wParam, LPARAM lParam) const;
    void OnDestroy();

    /// Lays the form out again from its stored layout for another pixels per
    /// inch, and gives the window the rectangle Windows suggests.
    void Rescale(int pixelsPerInch, const RECT& window);
    /// The window's size at another pixels per inch, by the layout rule.
    SIZE ScaledWindowSize(int pixelsPerInch) const;
    /// Loads the program's icons at the sizes for the form's pixels per inch
    /// and gives them to the window.
    void SetIcons();
    void CentreOnWorkArea();
    void RestoreFocus();

    TFormLayout layout_;
    UniqueFont font_;
    UniqueIcon largeIcon_;
    UniqueIcon smallIcon_;
    TScale scale_;
    int pixelsPerInch_ = 96;
    HWND lastFocus_ = nullptr;
    int nextControlId_ = 100;
    bool shown_ = false;
    bool mainForm_ = false;
};
