// postaci: the mail window.
#include "MailerForm.h"
#include "MailerWindow.h"
#include "MesajDialogs.h"
#include "PsPlatformFiles.h"
#include "PostaciApplication.h"

int main(int argc, char** argv) {
  TPostaciApplication application(argc, argv);
  TMailerWindow MailerForm(DefaultPlatformFiles());
  TFrmMesaj FrmMesaj;
  // The dialog keeps a reference to the form's ConfirmAnswer, so MailerForm must be declared
  // before it and be destroyed after it.
  TFrmMesajYN FrmMesajYN(MailerForm.Form().ConfirmAnswer);
  MailerForm.SetDialogs(FrmMesaj, FrmMesajYN);
  MailerForm.show();
  return application.exec();
}
