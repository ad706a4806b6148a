#pragma once

#include "service/JsonLookup.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ServiceAccess;
class ServiceJob;

// One condition of a filing rule: what it looks at (the service's word: senderEda, senderName,
// caseId or subject) and the text looked for.
struct RuleCondition
{
    QString type;
    QString text;

    bool operator==(const RuleCondition&) const = default;
};

// A rule of the service that files incoming letters into a folder of their mailbox.
struct FilingRule
{
    QString ruleId; // empty for a rule not yet in the service
    QString name;
    bool enabled = true;
    // The target folder; all empty when the service names none (its folder was deleted).
    QString directoryId;
    QString directoryName;
    QString directoryLabel;
    QList<RuleCondition> conditions;

    bool operator==(const FilingRule&) const = default;
};

// The reading and writing of rules in the service's terms, and their texts for the user.
namespace RuleTerms {

inline constexpr int MinNameLength = 3;
inline constexpr int MaxNameLength = 128;
inline constexpr int MinConditionLength = 3; // not for a sender's address
inline constexpr int MaxConditionLength = 128;

// The condition types, in the order the user is offered them.
QStringList conditionTypes();
// A condition type's name for the user ("Adres nadawcy", "Nazwa nadawcy", "Znak sprawy",
// "Temat"); a type the program does not know is shown as it came.
QString typeName(const QString& type);
// A rule's conditions in one line: "Temat zawiera: faktura; Adres nadawcy: AE:PL-…".
QString conditionsText(const QList<RuleCondition>& conditions);
// What is wrong with a rule before it is sent, for the user; empty when it may go. Its name
// and the condition texts count trimmed.
QString ruleProblem(const FilingRule& rule);

// The body that creates the rule (POST rule).
JsonValue createBody(const FilingRule& rule);
// The rules of a list answer ({total, rules}) in execution order, and the total the service
// has. A member missing or of the wrong type raises the JSON reader's error.
QList<FilingRule> readRuleList(const JsonValue& answer, qint32& total);

} // namespace RuleTerms

// The filing rules of one mailbox (held by its identity) in the service: listed, added,
// removed, switched on or off and moved in the execution order, each command a service job (or
// two: a change whose answer carries no list is followed by listing the rules again). One
// command at a time; the list is replaced in one go when a command brings it (rulesChanged),
// and every command ends with finished().
class FilingRules : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Done,      // the command went through; the list is the service's now
        Refused,   // the service refused it: the text holds its reasons
        Failed,    // no answer, an unexpected or unreadable one: the text says which
        Cancelled, // cancel() or another mailbox stopped it
    };
    Q_ENUM(Outcome)
    enum class Command
    {
        List,
        Add,
        Remove,
        Enable,
        Move,
    };
    Q_ENUM(Command)

    // Rules asked for per page of the list.
    static constexpr int PageLimit = 100;

    explicit FilingRules(ServiceAccess& service, QObject* parent = nullptr);
    ~FilingRules() override;

    // The mailbox whose rules these are: a change stops the command under way and empties the
    // list (rulesChanged); nothing is asked for until reload().
    void setMailbox(const QString& mailbox);
    const QString& mailbox() const { return m_mailbox; }
    const QList<FilingRule>& rules() const { return m_rules; }
    // The rule with that id, or nullptr.
    const FilingRule* rule(const QString& ruleId) const;

    // Each starts its command and returns an empty text, or returns why nothing was started:
    // the rule's problem, no such rule, another command under way, no mailbox.
    QString reload();
    QString add(const FilingRule& rule);
    QString remove(const QStringList& ruleIds);
    QString setEnabled(const QString& ruleId, bool enabled);
    // Moves the rule up (step -1) or down (+1) in the order the service applies the rules.
    QString move(const QString& ruleId, int step);
    void cancel();
    bool isRunning() const { return !m_job.isNull(); }
    // The command under way, or the last one.
    Command command() const { return m_command; }

Q_SIGNALS:
    // The list was replaced (also emptied, by another mailbox).
    void rulesChanged();
    void finished(FilingRules::Outcome outcome, const QString& text);

private:
    using Handler = void (FilingRules::*)(const JsonValue& answer);
    QString ready() const;
    void call(const QByteArray& method, const QString& path, const JsonValue& body, Handler handler);
    void answered(ServiceJob* job, Handler handler);
    void requestPage(int offset);
    void pageArrived(const JsonValue& answer);
    void changeDone(const JsonValue& answer);
    void patched(const JsonValue& answer);
    void replaceRules(QList<FilingRule> rules);
    void end(Outcome outcome, const QString& text);

    ServiceAccess& m_service;
    QString m_mailbox;
    QList<FilingRule> m_rules;
    QPointer<ServiceJob> m_job;
    Command m_command = Command::List;
    QString m_doneText;        // what a command that goes through tells
    QList<FilingRule> m_pages; // the list so far, while it is read
};
