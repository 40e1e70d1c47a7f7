// Fuzzes pasting preset settings: the input is the clipboard's text (UTF-8), read through the
// bound on pasted text and the strict loader, and handed to a preset object that walks what it is
// given as a control would read its state.
#include "FuzzSupport.h"

#include "kernel/MBuffer.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"

#include <cstdint>

namespace
{
class Clipboard final : public MPresetClipboard
{
public:
    void SetText(const MStringT<60>& text) override { Text = text; }
    MStringT<60> GetText() override { return Text; }
    MStringT<60> Text;
};

class Reader final : public MPresetBase
{
public:
    bool LoadPreset(MXmlItem& settings, MControl*) override
    {
        // Reads every attribute and value, as a control's state reader would.
        MXmlItem::IteratorRecursive element;
        element.Reset(&settings);
        long long characters = 0;
        while (++element)
            for (const MAttribute* attribute = element->GetFirstAttribute(); attribute; attribute = attribute->Next)
                characters += attribute->Value.GetString().GetLength();
        return characters >= 0;
    }
};

Clipboard* TheClipboard = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    TheClipboard = new Clipboard();
    MPresetClipboard::Set(TheClipboard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MBuffer bytes;
    bytes.Attach(data, static_cast<int64_t>(size));
    TheClipboard->Text.SetUTF8(bytes);
    Reader reader;
    MControl control;
    MPresetManager manager;
    manager.Initialize(reader, "Demo", nullptr, MStringT<60>());
    manager.ClipboardPaste(control);
    return 0;
}
