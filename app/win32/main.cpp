// postaci.exe: the mail window on Win32.
#include "MailerForm.h"
#include "MailerWindowWin32.h"
#include "MesajDialogsWin32.h"
#include "PsPlatformFiles.h"

int main() {
  TMailerWindow MailerForm(DefaultPlatformFiles());
  TFrmMesaj FrmMesaj;
  // MailerForm is built first because this dialog takes its form's ConfirmAnswer; both dialogs are
  // destroyed before the main window.
  TFrmMesajYN FrmMesajYN(MailerForm.Form().ConfirmAnswer);
  MailerForm.SetDialogs(FrmMesaj, FrmMesajYN);
  MailerForm.Show();
  return RunEventLoop(MailerForm.Handle());
}
