/*
 * Keeps a local copy of one mailbox's filing rules and changes them through the service. RuleTerms
 * checks rules and translates them to and from JSON, while FilingRules runs the commands. A
 * command passes ready(), notes its m_command and m_doneText, and sends its request with call(),
 * naming the handler for the answer. answered() either ends the command with an error or runs that
 * handler, which takes the list from the answer or asks for it page by page. A list that arrives
 * whole goes through replaceRules() before end(), so listeners of finished() already see the new
 * rules.
 */
#include "browser/FilingRules.h"

#include "browser/ServiceChanges.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/AppError.h"
#include "store/Config.h"

#include <utility>

namespace RuleTerms {

namespace {

struct TypeInfo
{
    const char* type;
    const char* name;  // for the user
    const char* shown; // before the text in a rule's line
};
// The one table of known condition types: checks, names and rule lines all look here, and
// conditionTypes() keeps its order. The texts are read as UTF-8.
constexpr TypeInfo Types[] = {
    {"senderEda", "Adres nadawcy", "Adres nadawcy: "},
    {"senderName", "Nazwa nadawcy", "Nazwa nadawcy zawiera: "},
    {"caseId", "Znak sprawy", "Znak sprawy: "},
    {"subject", "Temat", "Temat zawiera: "},
};

const TypeInfo* typeInfo(const QString& type)
{
    for (const TypeInfo& info : Types) {
        if (type == QLatin1String(info.type))
            return &info;
    }
    return nullptr;
}

// Counts code points, not QChars: a character outside the basic plane takes two QChars but counts
// once against the length limits.
qsizetype characters(const QString& text)
{
    return text.toUcs4().size();
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The number is the condition's place counted from 1, for the message. The text is measured
// trimmed: " ab " has length 2 and is refused as a subject (minimum 3) but accepted as a senderEda
// (minimum 1).
QString conditionProblem(const RuleCondition& condition, int number)
{
    const TypeInfo* info = typeInfo(condition.type);
    if (!info)
        return QStringLiteral("Warunek %1: nieznany rodzaj warunku „%2”.").arg(number).arg(condition.type);
    const qsizetype length = characters(condition.text.trimmed());
    const bool address = condition.type == QLatin1String("senderEda");
    const int minimum = address ? 1 : MinConditionLength;
    if (length < minimum || length > MaxConditionLength) {
        return address ? QStringLiteral("Warunek %1 (%2): podaj adres, najwyżej %3 znaków.")
                             .arg(number)
                             .arg(QString::fromUtf8(info->name))
                             .arg(MaxConditionLength)
                       : QStringLiteral("Warunek %1 (%2): tekst musi mieć od %3 do %4 znaków.")
                             .arg(number)
                             .arg(QString::fromUtf8(info->name))
                             .arg(MinConditionLength)
                             .arg(MaxConditionLength);
    }
    return QString();
}

FilingRule readRule(const JsonValue& item)
{
    FilingRule rule;
    rule.ruleId = jsonIdText(item, "ruleId");
    rule.name = jsonString(item, "ruleName");
    rule.enabled = jsonBool(item, "enableRule");
    // A null directory leaves all three folder fields empty. Where there is one, its id is read
    // strictly, but name and label may be absent.
    const JsonValue& directory = jsonMember(item, "directory");
    if (!directory.is_null()) {
        jsonObject(item, "directory"); // anything but an object is an error
        rule.directoryId = jsonIdText(directory, "directoryId");
        rule.directoryName = jsonStringOr(directory, "name");
        rule.directoryLabel = jsonStringOr(directory, "label");
    }
    const JsonValue& conditions = jsonMember(item, "conditions");
    if (!conditions.is_null()) {
        for (const JsonValue& condition : jsonArray(item, "conditions"))
            rule.conditions.append({jsonString(condition, "conditionType"), jsonString(condition, "conditionText")});
    }
    return rule;
}

} // namespace

QStringList conditionTypes()
{
    QStringList types;
    for (const TypeInfo& info : Types)
        types << QString::fromLatin1(info.type);
    return types;
}

QString typeName(const QString& type)
{
    const TypeInfo* info = typeInfo(type);
    return info ? QString::fromUtf8(info->name) : type;
}

QString conditionsText(const QList<RuleCondition>& conditions)
{
    QStringList parts;
    for (const RuleCondition& condition : conditions) {
        const TypeInfo* info = typeInfo(condition.type);
        // An unknown type is labelled with the service's own word: type "xyz" with text "abc"
        // reads "xyz: abc".
        parts << (info ? QString::fromUtf8(info->shown) : condition.type + QStringLiteral(": ")) + condition.text;
    }
    return parts.join(QStringLiteral("; "));
}

// Checks the name, then the folder, then the conditions in order, and reports only the first
// problem found.
QString ruleProblem(const FilingRule& rule)
{
    const qsizetype nameLength = characters(rule.name.trimmed());
    if (nameLength < MinNameLength || nameLength > MaxNameLength)
        return QStringLiteral("Nazwa reguły musi mieć od %1 do %2 znaków.").arg(MinNameLength).arg(MaxNameLength);
    if (rule.directoryId.isEmpty())
        return QStringLiteral("Wybierz folder, do którego reguła ma przenosić wiadomości.");
    if (rule.conditions.isEmpty())
        return QStringLiteral("Podaj co najmniej jeden warunek.");
    for (int i = 0; i < rule.conditions.size(); ++i) {
        if (const QString problem = conditionProblem(rule.conditions.at(i), i + 1); !problem.isEmpty())
            return problem;
    }
    return QString();
}

// Trims the name and condition texts just as ruleProblem() measured them, so what is sent is what
// was checked. ruleId is not part of the body.
JsonValue createBody(const FilingRule& rule)
{
    JsonValue conditions = JsonValue::array();
    for (const RuleCondition& condition : rule.conditions)
        conditions.push_back(
            {{"conditionType", utf8(condition.type)}, {"conditionText", utf8(condition.text.trimmed())}});
    return JsonValue{{"ruleName", utf8(rule.name.trimmed())},
                     {"enableRule", rule.enabled},
                     {"directoryId", utf8(rule.directoryId)},
                     {"conditions", conditions}};
}

// The total is handed back so that the caller can compare it with the rules it got and see whether
// more are to be fetched.
QList<FilingRule> readRuleList(const JsonValue& answer, qint32& total)
{
    total = jsonInt(answer, "total");
    QList<FilingRule> rules;
    for (const JsonValue& item : jsonArray(answer, "rules"))
        rules.append(readRule(item));
    return rules;
}

} // namespace RuleTerms

namespace {
// More rules than the service would ever keep for one mailbox: a list that does not end is broken.
constexpr int MaxPages = 100;
} // namespace

FilingRules::FilingRules(ServiceAccess& service, QObject* parent) : QObject(parent), m_service(service) {}

// Drops a running job without calling end(), so no finished() is emitted from a half-destroyed
// object.
FilingRules::~FilingRules()
{
    ServiceJob::drop(m_job);
}

void FilingRules::setMailbox(const QString& mailbox)
{
    if (mailbox == m_mailbox)
        return;
    // Cancelling comes first, so that listeners of finished() still see the mailbox and rules the
    // stopped command belonged to.
    cancel();
    m_mailbox = mailbox;
    replaceRules({});
}

// The pointer leads into m_rules and must not be kept past the next replaceRules().
const FilingRule* FilingRules::rule(const QString& ruleId) const
{
    for (const FilingRule& r : m_rules) {
        if (r.ruleId == ruleId)
            return &r;
    }
    return nullptr;
}

// Shared precondition of the commands. The mailbox is looked up anew because it may have been
// removed since setMailbox().
QString FilingRules::ready() const
{
    if (isRunning())
        return QStringLiteral("Trwa poprzednie polecenie; poczekaj na jego zakończenie.");
    if (m_mailbox.isEmpty() || indexOfMailbox(m_mailbox) < 0)
        return QStringLiteral("Wybierz skrzynkę.");
    return QString();
}

QString FilingRules::reload()
{
    if (const QString problem = ready(); !problem.isEmpty())
        return problem;
    m_command = Command::List;
    // Without this a plain listing would end with the text of the last change.
    m_doneText.clear();
    requestPage(0);
    return QString();
}

QString FilingRules::add(const FilingRule& rule)
{
    if (const QString problem = ready(); !problem.isEmpty())
        return problem;
    if (const QString problem = RuleTerms::ruleProblem(rule); !problem.isEmpty())
        return problem;
    m_command = Command::Add;
    // The text is made now because the rule itself is not kept; it is told only once the list has
    // been read again.
    m_doneText = QStringLiteral("Dodano regułę „%1”.").arg(rule.name.trimmed());
    call("POST", QStringLiteral("rule"), RuleTerms::createBody(rule), &FilingRules::changeDone);
    return QString();
}

QString FilingRules::remove(const QStringList& ruleIds)
{
    if (const QString problem = ready(); !problem.isEmpty())
        return problem;
    if (ruleIds.isEmpty())
        return QStringLiteral("Wybierz regułę.");
    QStringList segments;
    for (const QString& id : ruleIds) {
        // Every id is checked before anything is sent, so one unknown id stops the whole removal.
        // It also means the name lookup below finds its rule.
        if (!rule(id))
            return QStringLiteral("Tej reguły nie ma już na liście.");
        segments << pathSegment(id);
    }
    m_command = Command::Remove;
    m_doneText = ruleIds.size() == 1 ? QStringLiteral("Usunięto regułę „%1”.").arg(rule(ruleIds.first())->name)
                                     : QStringLiteral("Usunięto reguły (%1).").arg(ruleIds.size());
    // The commas are added after pathSegment(), as separators: segments a and b give "rule/a,b" in
    // a single request.
    call("DELETE", QStringLiteral("rule/") + segments.join(QLatin1Char(',')), JsonValue(), &FilingRules::changeDone);
    return QString();
}

QString FilingRules::setEnabled(const QString& ruleId, bool enabled)
{
    if (const QString problem = ready(); !problem.isEmpty())
        return problem;
    const FilingRule* r = rule(ruleId);
    if (!r)
        return QStringLiteral("Tej reguły nie ma już na liście.");
    m_command = Command::Enable;
    m_doneText =
        (enabled ? QStringLiteral("Włączono regułę „%1”.") : QStringLiteral("Wyłączono regułę „%1”.")).arg(r->name);
    call("PATCH", QStringLiteral("rule/") + pathSegment(ruleId), JsonValue{{"enableRule", enabled}},
         &FilingRules::patched);
    return QString();
}

QString FilingRules::move(const QString& ruleId, int step)
{
    if (const QString problem = ready(); !problem.isEmpty())
        return problem;
    const FilingRule* r = rule(ruleId);
    if (!r)
        return QStringLiteral("Tej reguły nie ma już na liście.");
    // The position follows from the address, since rule() returned a pointer into the same array.
    const qsizetype at = r - m_rules.constData();
    // With three rules, position 1 and step 1 give 2, which is allowed; position 2 and step 1 give
    // 3, which is past the end. The service is sent the step, not the new position.
    if (step == 0 || at + step < 0 || at + step >= m_rules.size())
        return step < 0 ? QStringLiteral("Reguła jest już pierwsza.") : QStringLiteral("Reguła jest już ostatnia.");
    m_command = Command::Move;
    m_doneText = QStringLiteral("Przeniesiono regułę „%1”.").arg(r->name);
    call("PATCH", QStringLiteral("rule/") + pathSegment(ruleId), JsonValue{{"moveOrder", step}}, &FilingRules::patched);
    return QString();
}

// Does nothing when no command runs. The rules shown stay as they were, and nothing here undoes a
// change the service has already taken, so only a reload tells its real state.
void FilingRules::cancel()
{
    if (!isRunning())
        return;
    ServiceJob::drop(m_job);
    end(Outcome::Cancelled, QStringLiteral("Anulowano"));
}

void FilingRules::call(const QByteArray& method, const QString& path, const JsonValue& body, Handler handler)
{
    const int mbox_idx = indexOfMailbox(m_mailbox);
    // ready() has covered a command's first call, but the mailbox can go before a follow-up call;
    // answered() then turns this exception into a Failed outcome.
    if (mbox_idx < 0)
        throw AppError(QStringLiteral("Skrzynka nie istnieje (została usunięta)."));
    const HttpRequest request = changeRequest(m_service, mbox_idx, method, path, body);
    ServiceJob* job = m_service.startQuietExchange(request, m_mailbox, this);
    m_job = job;
    connect(job, &ServiceJob::finished, this, [this, job, handler] { answered(job, handler); });
}

void FilingRules::answered(ServiceJob* job, Handler handler)
{
    if (!ServiceJob::takeFinished(m_job, job))
        return;
    const ChangeAnswer answer = readChange(*job);
    if (answer.kind != ChangeAnswer::Done) {
        // A page request under any command but List means that the change itself went through and
        // only the listing after it failed. The user is told so, lest the change be made twice.
        const bool listing = handler == &FilingRules::pageArrived && m_command != Command::List;
        const QString text = listing ? QStringLiteral("Zmiana została zapisana, ale listy reguł nie udało się "
                                                      "odczytać:\n") +
                                           answer.text
                                     : answer.text;
        end(answer.kind == ChangeAnswer::Refused ? Outcome::Refused : Outcome::Failed, text);
        return;
    }
    // The handler can throw while reading the answer or while starting the next request; both must
    // still lead to finished(), or the command would never be reported as ended.
    try {
        (this->*handler)(answer.json);
    } catch (const JsonError& e) {
        end(Outcome::Failed, QStringLiteral("Nieczytelna odpowiedź usługi: ") + e.message());
    } catch (const AppError& e) {
        end(Outcome::Failed, e.message()); // the next call could not start (the mailbox went)
    }
}

void FilingRules::requestPage(int offset)
{
    // A cancelled or failed listing leaves its pages behind; they would be mixed into the new
    // list.
    if (offset == 0)
        m_pages.clear();
    call("GET", QStringLiteral("rule_list?offset=%1&limit=%2").arg(offset).arg(PageLimit), JsonValue(),
         &FilingRules::pageArrived);
}

void FilingRules::pageArrived(const JsonValue& answer)
{
    qint32 total = 0;
    const QList<FilingRule> page = RuleTerms::readRuleList(answer, total);
    m_pages += page;
    // The next offset is the number of rules read so far: a total of 250 in full pages is read at
    // 0, 100 and 200. An empty page or 10000 rules (100 pages of 100) also ends the reading, so a
    // total that is never reached cannot keep it going.
    if (!page.isEmpty() && m_pages.size() < total && m_pages.size() < MaxPages * PageLimit) {
        requestPage(int(m_pages.size()));
        return;
    }
    replaceRules(std::exchange(m_pages, {}));
    end(Outcome::Done, m_doneText);
}

void FilingRules::changeDone(const JsonValue&)
{
    // The service answers a new or removed rule with no list (nor the new rule's id).
    requestPage(0);
}

void FilingRules::patched(const JsonValue& answer)
{
    // The answer holds the list as it is now; when it is no whole list, the list is asked for.
    if (!answer.is_object() || !jsonHas(answer, "rules")) {
        requestPage(0);
        return;
    }
    qint32 total = 0;
    QList<FilingRule> rules = RuleTerms::readRuleList(answer, total);
    // A list shorter than its total would make the remaining rules vanish from view, so it is
    // discarded and read by pages from the start.
    if (rules.size() < total) {
        requestPage(0);
        return;
    }
    replaceRules(std::move(rules));
    end(Outcome::Done, m_doneText);
}

// The only place where m_rules changes, so rulesChanged() accompanies each replacement.
void FilingRules::replaceRules(QList<FilingRule> rules)
{
    m_rules = std::move(rules);
    Q_EMIT rulesChanged();
}

// m_command is not reset, so a slot of finished() can still ask command() which one ended.
void FilingRules::end(Outcome outcome, const QString& text)
{
    Q_EMIT finished(outcome, text);
}
