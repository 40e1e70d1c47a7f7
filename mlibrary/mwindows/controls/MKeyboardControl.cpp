#include "mwindows/controls/MKeyboardControl.h"

#include "mwindows/controls/MEdit.h"

MKeyboardControl::MKeyboardControl(MControl& parent, const MStringT<60>& name, const MCharFilter::Interface*, char)
    : MControl(parent, name)
{
}

MKeyboardControl::~MKeyboardControl() = default;

MKeyboardControl* MEdit::CreateVirtualKeyboard(MControl&) { return nullptr; }
void MEdit::OnShowKeyboard(MOnClickParams&) {}
void MEdit::OnShowKeyboardClose(MOnNotifyParams&) {}
