#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

class QObject;

// Message dialogs are asked for by core code through this seam and shown by whatever
// presenter the application installed (the Widgets one in the program, a scripted one in
// tests). The core itself never opens a window.

enum TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

enum TMsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

class TMsgDlgButtons
{
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            m_bits |= bit(b);
    }
    bool contains(TMsgDlgBtn b) const { return (m_bits & bit(b)) != 0; }
    bool isEmpty() const { return m_bits == 0; }
    bool operator==(const TMsgDlgButtons&) const = default;

private:
    static unsigned bit(TMsgDlgBtn b) { return 1u << static_cast<unsigned>(b); }
    unsigned m_bits = 0;
};

// Modal results, with the toolkit's numbering that callers compare against.
enum : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

struct DialogRequest
{
    enum Style
    {
        Styled, // the program's own dialog: Polish captions, stay on top
        Plain   // the system's plain message box, used before the store is open and for token failures
    };
    Style style = Styled;
    QString text;
    QString caption;
    TMsgDlgType type = mtInformation;
    TMsgDlgButtons buttons{mbOK};
    TMsgDlgBtn defaultButton = mbOK;
};

// A file or folder to ask the user for.
struct FileDialogRequest
{
    enum Kind
    {
        SaveFile, // a file to write
        OpenFile, // an existing file to read
        Folder    // an existing folder
    };
    QString title;
    QString objectName;    // for tests that find the dialog
    QStringList filters;   // name filters, first one selected
    QString defaultSuffix; // added to a typed name without one
    QString suggestedName; // proposed file name (save only)
    Kind kind = SaveFile;
};

// A line of text to ask the user for (a folder's name, say).
struct TextInputRequest
{
    QString title;
    QString prompt;         // the question above the edit
    QString text;           // proposed, selected
    QString objectName;     // for tests that find the dialog
    QString accessibleName; // of the edit
    int maxLength = 32767;  // characters the edit takes
};

// Windows ask for message answers, for files and for lines of text through the installed
// presenter only, so that tests stand in for the user in one way.
class DialogPresenter
{
public:
    virtual ~DialogPresenter() = default;
    // Shows the dialog modally and returns the modal result.
    virtual int present(const DialogRequest& request) = 0;
    // Asks for a file or folder on behalf of owner (the asking window; may be null); empty
    // when the user cancels. The default answers nothing.
    virtual QString chooseFile(const FileDialogRequest& request, QObject* owner);
    // Asks for a line of text on behalf of owner (may be null): what the user confirmed, or
    // nothing when the user cancels. The default answers nothing.
    virtual std::optional<QString> askText(const TextInputRequest& request, QObject* owner);
};

// Installs the presenter used from now on (nullptr removes it). Not owned.
void setDialogPresenter(DialogPresenter* presenter);
DialogPresenter* dialogPresenter();

// Routes a request to the installed presenter; without one the text goes to stderr and
// the answer is mrNone, which every question treats as a refusal.
int presentDialog(const DialogRequest& request);

// Routes a file request to the installed presenter; empty without one.
QString presentFileDialog(const FileDialogRequest& request, QObject* owner = nullptr);

// Routes a text request to the installed presenter; nothing without one.
std::optional<QString> presentTextInput(const TextInputRequest& request, QObject* owner = nullptr);

// The system's plain message box (no owner window).
int plainMessageBox(const QString& text, const QString& caption, TMsgDlgType type = mtInformation,
                    TMsgDlgButtons buttons = {mbOK}, TMsgDlgBtn defaultButton = mbOK);

// The program's message dialog; every message inside the program's windows goes through it.
int MojDBox(const QString& Msg, const QString& Capt, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
            TMsgDlgBtn DefaultButton);
