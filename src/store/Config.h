#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One configured e-Delivery mailbox. Its position in mboxes (mbox_idx) is good for one call
// only: whatever outlives a call (grid rows, the last query, checks, notifications, a forward)
// holds its uid and looks the position up when it uses it (indexOfMailbox).
struct TSkrzynka
{
    QString uid; // stable identity, stored as the key "uid"; given when a mailbox is first saved or loaded
    QString name;
    QString address;
    QString sysname;
    QString keyprv;
    QString keypub;
    QString csr;
    QString token; // cached access token, memory only
    QString def_toemail;
    QString def_ccemail;
    qint32 token_exp = 0; // last service-clock second at which the token is used
    bool enabled = false;

    // The same settings; which mailbox a record is stays with uid, compared on its own.
    bool operator==(const TSkrzynka& other) const
    {
        return name == other.name && address == other.address && sysname == other.sysname && keyprv == other.keyprv &&
               keypub == other.keypub && csr == other.csr && token == other.token && def_toemail == other.def_toemail &&
               def_ccemail == other.def_ccemail && token_exp == other.token_exp && enabled == other.enabled;
    }
};

struct Tsmtpcfg
{
    QString host;
    qint32 port = 0;
    QString from;
    QString fromdsc;
    QString subject;
    QString bodyheader;
    QString username;
    QString pass;
    qint32 authtype = 0;
    qint32 ssltype = 0;

    bool operator==(const Tsmtpcfg&) const = default;
};

struct TWinState
{
    qint32 wnd_width = 0;
    qint32 wnd_height = 0;
    qint32 wnd_state = 0; // 0 normal, 1 minimised, 2 maximised
    qint32 spl1_pos = 0;
    qint32 spl2_pos = 0;

    bool operator==(const TWinState&) const = default;
};

extern QList<TSkrzynka> mboxes;
extern Tsmtpcfg smtpcfg;
extern TWinState winstate;

// Values handed between windows.
extern QString appversion;
extern qint32 sendmail_result;
extern qint32 contact_target;
extern QString contact_buffer;
extern QStringList folder_names;
extern QString target_label;

void loadconfig();
void savemboxes();
void savesmtpcfg();
void loadwinstate();
void savewinstate(qint32 width, qint32 height, qint32 state, qint32 toppanel, qint32 folderpanel);
void removembox(int index);
// Stores a mailbox in the list and saves the list: in place of the one at replaceIndex (which
// keeps its identity), or appended when replaceIndex names none. Returns its position.
int storeMailbox(const TSkrzynka& mailbox, int replaceIndex);
// The position of the mailbox with this identity in mboxes; -1 when there is none (removed).
int indexOfMailbox(const QString& uid);
// Gives every mailbox in mboxes that has none an identity of its own.
void ensureMailboxUids();
// The identity of the mailbox at this position (given first if it has none); empty when the
// position names no mailbox.
QString mailboxUid(int mbox_idx);
QString getappversion();
// "Sprawdzaj skrzynki co N minut": the stored N, or fallback when none is stored.
qint32 loadcheckminutes(qint32 fallback);
void savecheckminutes(qint32 minutes);
// Whether closing the window keeps the program in the tray: 1 yes, 0 no, fallback when the
// user was not asked yet.
qint32 loadtraychoice(qint32 fallback);
void savetraychoice(qint32 choice);

// Stored forms of the key material and the body header: UTF-8 bytes in standard Base64
// without line breaks; decoding skips every character outside the alphabet.
QString encodeStoredText(const QString& text);
QString decodeStoredText(const QString& stored);

// Empties the shared text globals and releases the lists (at program end).
void clearConfigGlobals();
