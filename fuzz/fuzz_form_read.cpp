// fuzz_form_read: reads any bytes as a form description into a form, with the classes the
// installer's description uses (image form, image buttons) and the framework's form and
// image. The reader must fill the form or throw EReadError; the form and everything it made
// must then free cleanly.
#include "installer/components/ImageForm.h"
#include "installer/components/bi_btns.h"
#include "platform/vcl/vcl.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The root form, with the one event handler the installer's description names.
class TFuzzForm : public TForm {
public:
    using TForm::TForm;
    TNotifyEvent FindMethod(const std::string& name) override {
        if (name == "btnExitClick")
            return [](TObject*) {};
        return TForm::FindMethod(name);
    }
};

const bool kReady = [] {
    VclDisableWindows();
    RegisterClass<TForm>("TForm");
    RegisterClass<TImage>("TImage");
    RegisterClass<TImageForm>("TImageForm");
    RegisterClass<TBI_ImageButton>("TBI_ImageButton");
    RegisterClass<TBI_basebutton>("TBI_basebutton");
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)kReady;
    TFuzzForm form(nullptr);
    try {
        ReadComponentText(&form, std::string(reinterpret_cast<const char*>(data), size));
    } catch (const EReadError&) {
    }
    return 0;
}
