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
};
