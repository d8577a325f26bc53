// A panel: a plain area in the button-face colour with a raised one-pixel
// bevel, holding other components.
#pragma once

#include "Control.h"

class TPanel : public TControl {
public:
    /// Creates the panel at its stored bounds inside parent.
    void Create(TForm& form, HWND parent, const TBounds& storedBounds, TAlign align);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPaint();
    /// Paints the panel's face and bevel: on the screen, and into the DC a
    /// themed child (a push button with rounded corners) hands over with
    /// WM_PRINTCLIENT to have what lies behind it drawn.
    void Paint(HDC dc) const;
};
