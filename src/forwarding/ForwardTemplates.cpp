/*
 * Fills in the texts of a forwarded e-mail from a fetched message and the SMTP settings. compose()
 * builds on fillTemplate() for the subject and the header, while the other two functions produce
 * fixed Polish texts around a time or the message's fields. The functions keep no state between
 * calls and leave their arguments unchanged.
 */
#include "forwarding/ForwardTemplates.h"

namespace ForwardTemplates {

QString fillTemplate(const QString& templ, const TMsgemail& m)
{
    const std::pair<QString, const QString*> placeholders[] = {
        {QStringLiteral("<nadawca>"), &m.from},     {QStringLiteral("<skrzynka>"), &m.skrzynka},
        {QStringLiteral("<temat>"), &m.subject},    {QStringLiteral("<data wplyw>"), &m.dwplyw},
        {QStringLiteral("<data dor>"), &m.datador},
    };
    QString text = templ;
    for (const auto& [placeholder, value] : placeholders)
        text.replace(placeholder, *value, Qt::CaseInsensitive);
    return text;
}

QString probableDelivery(const QDateTime& now)
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    return QStringLiteral("PRAWDOPODOBNA chwila doręczenia w zakresie: od ") + now.addSecs(-3600).toString(format) +
           QStringLiteral(" do ") + now.toString(format);
}

TMsgemail compose(const TMsgemail& m, const Tsmtpcfg& cfg, const QString& sendto, const QString& cc)
{
    TMsgemail out = m;
    out.sendto = sendto;
    out.cc = cc;
    out.from = cfg.fromdsc + QStringLiteral(" <") + cfg.from + QLatin1Char('>');
    // The templates are filled from m, not out: out.from already holds the settings' sender, so
    // "<nadawca>" would otherwise name the forwarder.
    out.subject = fillTemplate(cfg.subject, m);
    out.msgbody = fillTemplate(cfg.bodyheader, m) + QStringLiteral("\r\n") + m.msgbody;
    return out;
}

QString extractionError(const TMsgemail& m)
{
    return QStringLiteral("Błąd ekstrakcji załączników\r\nOd: ") + m.from + QStringLiteral("\r\n") +
           QStringLiteral("Temat: ") + m.subject + QStringLiteral("\r\n") + QStringLiteral("Data wpływu: ") + m.dwplyw;
}

} // namespace ForwardTemplates
