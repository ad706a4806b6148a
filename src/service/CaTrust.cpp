#include "service/CaTrust.h"

#include "store/AppError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

const QByteArray& CaTrust::pem(const QString& extraCaFile)
{
    if (extraCaFile.isEmpty()) {
        m_key.clear();
        m_trust.clear();
        return m_trust;
    }
    const QFileInfo info(extraCaFile);
    const QString key = extraCaFile + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    if (key != m_key) {
        const QByteArray extra = readFile(extraCaFile);
        if (extra.isEmpty())
            throw AppError(QStringLiteral("REST request failed: cannot read the CA file ") + extraCaFile);
        // A CA blob replaces libcurl's bundle file, so the system's roots go in with it.
        const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
        QByteArray trust = version->cainfo ? readFile(QString::fromLocal8Bit(version->cainfo)) : QByteArray();
        if (!trust.isEmpty() && !trust.endsWith('\n'))
            trust.append('\n');
        trust.append(extra);
        m_trust = trust;
        m_key = key;
    }
    return m_trust;
}
