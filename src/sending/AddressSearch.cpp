/*
 * Checks an address query, sends it to the service's search as a quiet job and turns the reply
 * into hits or a Polish failure text. start() asks problem() first and only then lets body() build
 * the JSON, so body() does no checking of its own. When the job finishes, readAddressAnswer()
 * reads the reply; it touches no object state, so it works without a running search. m_job holds
 * the search under way and decides whether a finishing job's result still counts.
 */
#include "sending/AddressSearch.h"

#include "sending/Letter.h"
#include "service/ServiceAccess.h"
#include "service/ServiceJob.h"
#include "store/Config.h"

#include <QRegularExpression>

namespace {

// Sent as the limit together with offset 0, so a search asks for the first 50 entries and for no
// later page.
constexpr int PageSize = 50;

// Trims as well as converts, so a name goes out in the form whose length problem() measured.
std::string utf8(const QString& s)
{
    return s.trimmed().toStdString();
}

// lengths lists alternatives, not a range: with {9, 14} a text of 10 digits fails. An empty text
// fails too, because the pattern needs at least one digit.
bool digits(const QString& text, std::initializer_list<int> lengths)
{
    static const QRegularExpression onlyDigits(QStringLiteral("^[0-9]+$"));
    if (!onlyDigits.match(text).hasMatch())
        return false;
    for (int n : lengths) {
        if (text.size() == n)
            return true;
    }
    return false;
}

// The weighted sum of the first nine digits, modulo 11, must equal the tenth. For 1234563218 the
// sum is 118 and 118 % 11 is 8, the last digit. A remainder of 10 equals no digit, so such a
// number is refused. The text must hold at least ten characters, as the indexes are not checked
// here.
bool nipChecksumFits(const QString& nip)
{
    static const int weights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += weights[i] * nip.at(i).digitValue();
    return sum % 11 == nip.at(9).digitValue();
}

// Removes the separators typed between groups, so 123-456-32-18 becomes 1234563218. problem() and
// body() both go through here, which keeps the number checked and the number sent the same.
QString number(const AddressQuery& query)
{
    QString n = query.text;
    n.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    return n;
}

// Gives the referenceRegistry value for the four kinds searched by number. The two name kinds have
// no registry; body() handles them in earlier branches and does not ask for them.
const char* registryOf(AddressQuery::Kind kind)
{
    switch (kind) {
    case AddressQuery::Nip:
        return "nip";
    case AddressQuery::Regon:
        return "regon";
    case AddressQuery::Krs:
        return "krs";
    case AddressQuery::Pesel:
        return "pesel";
    case AddressQuery::EntityName:
    case AddressQuery::Person:
        break;
    }
    return "";
}

// The entity name wins when it is not blank. Otherwise first name and surname are joined, and if
// one is missing cleanedLine() drops the leftover blank.
QString holderName(const JsonValue& holder)
{
    const QString entity = jsonStringOr(holder, "entityName");
    if (!entity.trimmed().isEmpty())
        return cleanedLine(entity);
    return cleanedLine(jsonStringOr(holder, "name") + QLatin1Char(' ') + jsonStringOr(holder, "surname"));
}

// Builds a text such as "NIP 1234563218, 00-001 Warszawa": the identifiers in the order the
// service lists them, then the place.
QString holderDetails(const JsonValue& holder)
{
    QStringList parts;
    for (const JsonValue& id : jsonMember(holder, "officialIds")) {
        const QString registry = jsonStringOr(id, "referenceRegistry").toUpper();
        if (registry != QLatin1String("PESEL")) // a person's number is not shown
            parts << registry + QLatin1Char(' ') + cleanedLine(jsonStringOr(id, "id"));
    }
    // Only the first address is used. If it has neither postal code nor city, the joined text is
    // cleaned to nothing and no part is added, so the result does not end in a stray comma.
    const JsonValue& addresses = jsonMember(holder, "address");
    if (addresses.is_array() && !addresses.empty()) {
        const JsonValue& first = addresses.front();
        const QString place =
            cleanedLine(jsonStringOr(first, "postalCode") + QLatin1Char(' ') + jsonStringOr(first, "city"));
        if (!place.isEmpty())
            parts << place;
    }
    return parts.join(QStringLiteral(", "));
}

// The holder record shown: the current one (index 1), else the first.
const JsonValue& currentHolder(const JsonValue& holders)
{
    // Static because the function returns a reference, and a local object would be gone before the
    // caller read it. In the other cases the reference points into holders, which must outlive its
    // use.
    static const JsonValue none = JsonValue::object();
    if (!holders.is_array() || holders.empty())
        return none;
    for (const JsonValue& h : holders) {
        if (jsonIntOr(h, "index", 0) == 1)
            return h;
    }
    return holders.front();
}

// record supplies the address, status and warning, holder the name and details. Texts for display
// are cleaned, but the status is kept as received because canReceive() and statusText() compare it
// exactly.
AddressHit readHit(const JsonValue& record, const JsonValue& holder)
{
    AddressHit hit;
    hit.address = jsonStringOr(record, "recipientEda").trimmed();
    hit.status = jsonStringOr(record, "edaStatus");
    const JsonValue& warning = jsonMember(record, "warning");
    hit.warning = cleanedLine(jsonStringOr(warning, "description"));
    // Other warning types still have their description shown, but they do not stop canReceive()
    // from being true.
    hit.blocked = jsonStringOr(warning, "type") == QLatin1String("BLOCK_WARNING");
    hit.name = holderName(holder);
    hit.details = holderDetails(holder);
    return hit;
}

// Gives one line per error, as "code: text", or the bare code when neither message nor
// errorDescription has text. An empty result makes readAddressAnswer() fall back on the HTTP
// status.
QString seErrors(const JsonValue& body)
{
    QStringList lines;
    for (const JsonValue& e : jsonMember(body, "errorCodes")) {
        const QString code = jsonStringOr(e, "errorCode");
        QString text = jsonStringOr(e, "message");
        if (text.isEmpty())
            text = jsonStringOr(e, "errorDescription");
        lines << (text.isEmpty() ? code : code + QStringLiteral(": ") + cleanedLine(text));
    }
    return lines.join(QLatin1Char('\n'));
}

// One matching code is enough, even if the answer lists further errors beside it.
bool nothingFound(const JsonValue& body)
{
    for (const JsonValue& e : jsonMember(body, "errorCodes")) {
        if (jsonStringOr(e, "errorCode") == QLatin1String("SEAPI-00010"))
            return true;
    }
    return false;
}

} // namespace

// Names need two characters after trimming, and numbers are judged with their separators removed.
// Only the NIP has its check digit verified; the other numbers are judged by digits and length.
QString AddressQuery::problem() const
{
    const QString n = number(*this);
    switch (kind) {
    case EntityName:
        return text.trimmed().size() < 2 ? QStringLiteral("Podaj co najmniej 2 znaki nazwy.") : QString();
    case Person:
        return text.trimmed().size() < 2 || surname.trimmed().size() < 2
                   ? QStringLiteral("Podaj imię i nazwisko (co najmniej po 2 znaki).")
                   : QString();
    case Nip:
        // The order matters: digits() has to confirm ten characters before nipChecksumFits() reads
        // them by index.
        return digits(n, {10}) && nipChecksumFits(n) ? QString()
                                                     : QStringLiteral("NIP to 10 cyfr z prawidłową cyfrą kontrolną.");
    case Regon:
        return digits(n, {9, 14}) ? QString() : QStringLiteral("REGON to 9 lub 14 cyfr.");
    case Krs:
        return digits(n, {10}) ? QString() : QStringLiteral("Numer KRS to 10 cyfr.");
    case Pesel:
        return digits(n, {11}) ? QString() : QStringLiteral("PESEL to 11 cyfr.");
    }
    return {};
}

JsonValue AddressQuery::body(const QString& senderAddress) const
{
    JsonValue body{
        {"senderEda", utf8(senderAddress)}, {"recipientEdasOnly", false}, {"offset", 0}, {"limit", PageSize}};
    // A PESEL identifies a natural person, so it searches the same category as a first name and
    // surname. The other four kinds search institutions, companies and organisations.
    const bool person = kind == Person || kind == Pesel;
    body["searchCategory"] =
        person ? JsonValue::array({"INDIVIDUAL"}) : JsonValue::array({"PUBLIC_INSTITUTION", "COMPANY", "ORGANISATION"});
    if (kind == EntityName) {
        body["entityName"] = utf8(text);
    } else if (kind == Person) {
        body["name"] = utf8(text);
        body["surname"] = utf8(surname);
    } else {
        // officialIds is a list, sent here with a single object that pairs the bare number with
        // its registry name.
        body["officialIds"] =
            JsonValue::array({{{"id", utf8(number(*this))}, {"referenceRegistry", registryOf(kind)}}});
    }
    return body;
}

QString AddressHit::statusText() const
{
    // Blocking changes the text of an active address only; a closed or struck-off one shows that
    // state even when blocked.
    if (status == QLatin1String("ACTIVE"))
        return blocked ? QStringLiteral("nie przyjmuje") : QStringLiteral("przyjmuje");
    if (status == QLatin1String("CLOSED_RECOVERABLE"))
        return QStringLiteral("zamknięty (do przywrócenia)");
    if (status == QLatin1String("CLOSED_UNRECOVERABLE"))
        return QStringLiteral("zamknięty");
    if (status == QLatin1String("STRUCK_OFF"))
        return QStringLiteral("wykreślony");
    return status.isEmpty() ? QStringLiteral("nieznany") : cleanedLine(status);
}

// The cases are tried in order: a failure of the job, a 200 with JSON, the "nothing found" error,
// then everything else as a failure. An empty hits list occurs both for no match and for a failed
// search, so callers have to look at failure to tell them apart.
AddressAnswer readAddressAnswer(const QString& failure, const HttpResponse& response)
{
    AddressAnswer answer;
    if (!failure.isEmpty()) {
        answer.failure = failure;
        return answer;
    }
    JsonValue body;
    const bool isJson = parseJson(response.body, body);
    if (response.code == 200 && isJson) {
        for (const JsonValue& found : jsonMember(body, "baeSearchResponses"))
            answer.hits.append(
                readHit(jsonMember(found, "recipientEda"), currentHolder(jsonMember(found, "baeSearchData"))));
        answer.total = jsonIntOr(body, "totalResults", int(answer.hits.size()));
        return answer;
    }
    if (isJson && nothingFound(body))
        return answer; // the service reports "nothing found" as an error
    const QString reasons = isJson ? seErrors(body) : QString();
    answer.failure =
        reasons.isEmpty()
            ? QStringLiteral("Wyszukiwarka adresów odpowiedziała: %1 (%2)").arg(response.statusText).arg(response.code)
            : QStringLiteral("Wyszukiwarka adresów odmówiła:\n") + reasons;
    return answer;
}

AddressSearch::AddressSearch(ServiceAccess& service, QObject* parent) : QObject(parent), m_service(service) {}

AddressSearch::~AddressSearch()
{
    ServiceJob::drop(m_job);
}

void AddressSearch::cancel()
{
    ServiceJob::drop(m_job);
}

bool AddressSearch::start(const AddressQuery& query, const QString& mailbox, QString* problem)
{
    const QString why = query.problem();
    const int mbox_idx = indexOfMailbox(mailbox);
    // Both checks come before cancel(), so a refused query leaves a search under way untouched.
    // When both fail, the query's own reason is the one reported.
    if (!why.isEmpty() || mbox_idx < 0) {
        if (problem)
            *problem = why.isEmpty() ? QStringLiteral("Skrzynka nadawcy nie istnieje (została usunięta).") : why;
        return false;
    }
    cancel();
    HttpRequest request;
    request.method = "POST";
    request.url = (m_service.searchbase() + QStringLiteral("search/bae_search")).toUtf8();
    request.contentType = "application/json";
    request.body = QByteArray::fromStdString(query.body(mboxes.at(mbox_idx).address).dump());
    ServiceJob* job = m_service.startQuietExchange(std::move(request), mailbox, this);
    m_job = job;
    connect(job, &ServiceJob::finished, this, [this, job] {
        // A job that a newer search has replaced may still report back. Its answer must neither
        // clear m_job nor be emitted as the new search's result.
        if (m_job != job)
            return;
        // Cleared before the signal goes out, so a slot sees isRunning() as false and can start
        // the next search at once. The job is inside its own signal here, hence deleteLater(),
        // which also keeps it readable for the lines below.
        m_job = nullptr;
        job->deleteLater();
        if (!job->cancelled())
            Q_EMIT finished(readAddressAnswer(job->failure(), job->response()));
    });
    return true;
}
