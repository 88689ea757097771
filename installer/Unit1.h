// Unit1: the installer's main form, built from the form description TFORM1.
#pragma once

#include "installer/components/ImageForm.h"
#include "installer/components/bi_btns.h"
#include "platform/vcl/vcl.h"

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* Owner);

    TImageForm* ImageForm1 = nullptr;
    TBI_ImageButton* btnInstall = nullptr;
    TBI_ImageButton* btnMusic = nullptr;
    TBI_ImageButton* btnNfo = nullptr;
    TBI_ImageButton* btnExit = nullptr;

    void btnExitClick(TObject* Sender);

    TNotifyEvent FindMethod(const std::string& name) override;
};

extern TForm1* Form1;

// Makes the classes of the form description known to the reader and the description itself
// available as the resource TFORM1.
void RegisterUnit1();
