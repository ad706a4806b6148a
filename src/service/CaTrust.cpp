/*
 * Builds one OpenSSL certificate store from libcurl's default bundle and an optional extra file,
 * and returns the same store until the extra file changes. The caller gets a borrowed pointer,
 * since CaTrust keeps its own reference.
 */
#include "service/CaTrust.h"

#include "store/AppError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

CaTrust::~CaTrust()
{
    X509_STORE_free(m_store);
}

X509_STORE* CaTrust::store(const QString& extraCaFile)
{
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    const QString bundle = version->cainfo ? QString::fromLocal8Bit(version->cainfo) : QString();
    if (extraCaFile.isEmpty() && (bundle.isEmpty() || !QFileInfo::exists(bundle))) {
        if (m_store)
            m_replaced.start();
        X509_STORE_free(m_store);
        m_store = nullptr;
        m_key.clear();
        return nullptr;
    }
    const QFileInfo info(extraCaFile);
    // For example "ca.pem|1200|1700000000000": path, size and modification time in milliseconds.
    const QString key = extraCaFile + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    if (m_store && key == m_key)
        return m_store;

    X509_STORE* built = X509_STORE_new();
    if (!built)
        throw AppError(QStringLiteral("REST request failed: out of memory for the certificate store"));
    if (!bundle.isEmpty())
        X509_STORE_load_file(built, QFile::encodeName(bundle).constData()); // a missing bundle leaves the extra CA
    // The new store is filled before the old one is released, so an unreadable file throws with
    // m_store and m_key unchanged.
    if (!extraCaFile.isEmpty() && X509_STORE_load_file(built, QFile::encodeName(extraCaFile).constData()) != 1) {
        X509_STORE_free(built);
        throw AppError(QStringLiteral("REST request failed: cannot read the CA file ") + extraCaFile);
    }
    // Connections set up with the old store hold references of their own.
    if (m_store)
        m_replaced.start();
    X509_STORE_free(m_store);
    m_store = built;
    m_key = key;
    return m_store;
}
