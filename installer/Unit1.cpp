// Unit1: the installer's main form.
#include "installer/Unit1.h"

// Ties the installer's main form to its embedded description. RegisterUnit1 has to run before a
// TForm1 is built, because the constructor reads the description by name and then looks up its
// components, while FindMethod turns a handler's name into a callable event.
extern const unsigned char TFORM1[];
extern const unsigned int TFORM1_size;

TForm1* Form1 = nullptr;

void RegisterUnit1() {
    RegisterClass<TImageForm>("TImageForm");
    RegisterClass<TBI_ImageButton>("TBI_ImageButton");
    RegisterClass<TBI_basebutton>("TBI_basebutton");
    RegisterResource("TFORM1", TFORM1, TFORM1_size);
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    InitInheritedComponent("TFORM1");
    ImageForm1 = dynamic_cast<TImageForm*>(FindComponent("ImageForm1"));
    btnInstall = dynamic_cast<TBI_ImageButton*>(FindComponent("btnInstall"));
    btnMusic = dynamic_cast<TBI_ImageButton*>(FindComponent("btnMusic"));
    btnNfo = dynamic_cast<TBI_ImageButton*>(FindComponent("btnNfo"));
    btnExit = dynamic_cast<TBI_ImageButton*>(FindComponent("btnExit"));
    // A missing component and one of the wrong class both come out of dynamic_cast as null, so
    // either stops construction here.
    if (!ImageForm1 || !btnInstall || !btnMusic || !btnNfo || !btnExit)
        throw EReadError("form description TFORM1 lacks one of the form's components");
}

void TForm1::btnExitClick(TObject*) {
    Application()->Terminate();
}

TNotifyEvent TForm1::FindMethod(const std::string& name) {
    if (name == "btnExitClick")
        return [this](TObject* Sender) { btnExitClick(Sender); };
    return TForm::FindMethod(name);
}
