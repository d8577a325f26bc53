// A top-level window holding components: stored layout with its rescaling,
// alignment of its children, first-show centring and keyboard focus.
#pragma once

#include "Control.h"
#include "UniqueHandle.h"

/// The stored settings of a form, in the pixels of the screen it was
/// designed on.
struct TFormLayout {
    const wchar_t* windowClass;
    const wchar_t* caption;
    int clientWidth;
    int clientHeight;
    const wchar_t* fontFace;
    int fontHeight;        ///< negative: character height in pixels
    int designTextHeight;  ///< height of "0" in the font when designed
    int designPixelsPerInch;
};

class TForm : public TControl {
public:
    ~TForm() override;

    /// The factor by which stored positions and sizes are rescaled.
    const TScale& Scale() const { return scale_; }
    /// The form's font, which its components share.
    HFONT Font() const { return font_.Get(); }
    /// A fresh id for a component's window.
    int NextControlId() { return nextControlId_++; }

    /// Shows the form; the first show centres it on the work area, never
    /// left of or above the desktop's top-left corner.
    void Show(int showCommand = SW_SHOWNORMAL);

    /// Makes this the application's main form: it owns the taskbar button
    /// and closing it ends the message loop.
    void BecomeMainForm();

protected:
    explicit TForm(const TFormLayout& layout);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnSize(WPARAM kind);
    LRESULT OnActivate(WPARAM wParam);
    void OnSetFocus();
    void OnCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetDefId() const;
    void OnNextDialogControl(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    void CentreOnWorkArea();
    void RestoreFocus();

    UniqueFont font_;
    TScale scale_;
    HWND lastFocus_ = nullptr;
    int nextControlId_ = 100;
    bool shown_ = false;
    bool mainForm_ = false;
};
