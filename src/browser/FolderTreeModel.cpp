/*
 * Holds the mailboxes and their folders as a two-level tree for views, and beside it a flat list
 * of folders that messages can be moved to. rebuild() makes both anew by asking the caller's
 * function for the counts of each configured mailbox, then swaps them in under one model reset;
 * between rebuilds the nodes do not change. A model index carries a raw pointer to its node, which
 * node() and children() turn back into nodes for the other methods. A mailbox's root stands at the
 * mailbox's position in mboxes, which foldersOf() and mailboxIndex() rely on.
 */
#include "browser/FolderTreeModel.h"

#include "store/AppError.h"

#include "browser/BrowserRoles.h"
#include "browser/ServiceChanges.h"
#include "service/ServiceAccess.h"
#include "store/Config.h"

#include <QRegularExpression>

// Each node is held by a unique_ptr, so its address stays the same when a vector grows or is
// moved; parent and the pointers inside model indexes depend on that.
struct FolderTreeModel::Node
{
    QString text;
    QString failure;  // a mailbox root's: why its folders could not be read
    int image = 0;    // none
    qint64 total = 0; // the messages of a folder, of all folders of a mailbox
    // Empty for a fixed folder that the answer did not list; such a row has no text or picture
    // either.
    std::optional<TNodeData> data;
    Node* parent = nullptr;
    // Position among the siblings, needed to make an index without searching; it holds because
    // children are only appended, or cleared all together.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;

    Node* addChild()
    {
        auto child = std::make_unique<Node>();
        child->parent = this;
        child->row = int(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }
};

namespace {

using Node = FolderTreeModel::Node;
using Roots = std::vector<std::unique_ptr<Node>>;

// The fixed folders, at these rows under every mailbox whose counts were read.
struct FixedFolder
{
    const char* name; // also its label, except for the drafts
    const char* plname;
    int image;
};
constexpr FixedFolder Fixed[] = {
    {"INBOX", "Przychodzące", imgInbox},          {"SENT", "Wysłane", imgSent}, {"DRAFT", "Wersje robocze", imgDraft},
    {"OUTBOX", "W trakcie wysyłania", imgFolder}, {"TRASH", "Kosz", imgTrash},
};
// These index into Fixed, so reordering the table means changing them too.
constexpr int InboxRow = 0;
constexpr int DraftsRow = 2;

QString counted(const QString& text, qint64 unread, qint64 total)
{
    return text + QStringLiteral(" (%1/%2)").arg(unread).arg(total);
}

// The fixed row an entry belongs at, or -1 for a user folder. The drafts are known by their
// name: the service labels them "DRAFTS", while the name is the constant.
int fixedRow(const QString& label, const QString& name)
{
    for (int row = 0; row < int(std::size(Fixed)); ++row) {
        if (row == DraftsRow ? name == QLatin1String(Fixed[row].name) || label == QLatin1String("DRAFTS")
                             : label == QLatin1String(Fixed[row].name))
            return row;
    }
    return -1;
}

struct FolderEntry
{
    qint32 unread;
    qint32 total;
    QString label;
    QString name;
    QString type;
    QString directoryId;
};

FolderEntry readEntry(const JsonValue& entry)
{
    FolderEntry e;
    e.unread = jsonInt(entry, "numberOfUnreadMessages");
    e.total = jsonInt(entry, "total");
    e.label = jsonString(entry, "label");
    e.name = jsonString(entry, "name");
    e.type = jsonString(entry, "type");
    // Answers that predate folder ids carry none; an id of the wrong type is a broken entry.
    if (jsonHas(entry, "directoryId"))
        e.directoryId = jsonIdText(entry, "directoryId");
    return e;
}

TFolder moveTarget(const TNodeData& data)
{
    TFolder folder;
    folder.mbox_idx = data.mboxidx;
    folder.name = data.name;
    folder.plname = data.plname;
    folder.labeln = data.labeln;
    folder.directoryId = data.directoryId;
    return folder;
}

// Fills the root's children from a folder list; adds the counts up.
void addFolders(Node& root, int mbox_idx, const JsonValue& folders, qint64& unread, qint64& total,
                QList<TFolder>& folderlist)
{
    // The fixed rows are made first, so they keep their places whatever the order of the answer:
    // SENT listed before INBOX still lands in row 1. User folders follow from row 5 on.
    for (size_t i = 0; i < std::size(Fixed); ++i)
        root.addChild();
    for (const JsonValue& item : folders) {
        const FolderEntry e = readEntry(item);
        const int row = fixedRow(e.label, e.name);
        Node* child = row >= 0 ? root.children.at(size_t(row)).get() : root.addChild();
        TNodeData data;
        data.bold = e.unread > 0;
        data.mboxidx = mbox_idx;
        data.labeln = e.label;
        data.directoryId = e.directoryId;
        data.type = e.type;
        if (row >= 0) {
            data.name = QLatin1String(Fixed[row].name);
            data.plname = QString::fromUtf8(Fixed[row].plname);
            child->image = Fixed[row].image;
        } else {
            data.name = e.name;
            data.plname = e.name;
            child->image = imgFolder;
        }
        child->text = counted(data.plname, e.unread, e.total);
        child->total = e.total;
        child->data = data;
        if (row == InboxRow)
            folderlist.append(moveTarget(data));
        if (e.type == QLatin1String("defined"))
            folderlist.append(moveTarget(data));
        unread += e.unread;
        total += e.total;
    }
}

void addMailbox(Roots& roots, int mbox_idx, const FolderTreeModel::FolderCounts& folderCounts,
                QList<TFolder>& folderlist)
{
    auto owned = std::make_unique<Node>();
    owned->row = mbox_idx;
    roots.push_back(std::move(owned));
    Node& root = *roots.back();
    const TSkrzynka& mbox = mboxes.at(mbox_idx);
    qint64 unread = 0;
    qint64 total = 0;
    QString prefix;
    // With address or keyprv blank the mailbox is listed without asking for its counts: it has no
    // children and shows (0/0).
    if (mbox.address.trimmed().isEmpty() || mbox.keyprv.trimmed().isEmpty()) {
        prefix = QStringLiteral("[NIESKONFIGUROWANA] ");
    } else {
        // One mailbox that fails (the network, a malformed entry) shows its name and the
        // failure; the mailboxes after it are still read.
        const qsizetype targets = folderlist.size();
        try {
            const JsonValue folders = folderCounts(mbox_idx);
            // An answer that is not an array throws nothing here, so only the prefix marks it:
            // there is no failure text for a tooltip.
            if (folders.is_array())
                addFolders(root, mbox_idx, folders, unread, total, folderlist);
            else
                prefix = QStringLiteral("[BŁĄD] ");
        } catch (const AppError& e) {
            root.failure = e.message();
        } catch (const std::exception& e) {
            root.failure = QString::fromUtf8(e.what());
        }
        // A failure can come halfway, after some folders were added. With 5 targets before, and an
        // inbox and one user folder read ahead of a broken entry, the list goes from 7 back to 5,
        // and the children and sums are cleared, so no partial mailbox is shown.
        if (!root.failure.isEmpty()) {
            root.children.clear();
            folderlist.resize(targets);
            unread = total = 0;
            prefix = QStringLiteral("[BŁĄD] ");
        }
    }
    root.text = counted(prefix + mbox.name, unread, total);
    root.total = total;
    root.image = imgMailbox;
    TNodeData data;
    data.bold = unread > 0;
    data.name = mbox.name;
    data.mboxidx = mbox_idx;
    root.data = data;
}

} // namespace

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

FolderTreeModel::~FolderTreeModel() = default;

// FolderEdits::nameProblem() reserves these, so a row added to Fixed also bars its Polish name to
// user folders.
QStringList FolderTreeModel::fixedFolderNames()
{
    QStringList names;
    for (const FixedFolder& folder : Fixed)
        names << QString::fromUtf8(folder.plname);
    return names;
}

QString FolderTreeModel::countsUrl(const ServiceAccess& service, int mbox_idx)
{
    return service.mailboxUrl(mbox_idx) + QStringLiteral("/numberMessages");
}

void FolderTreeModel::rebuild(const FolderCounts& folderCounts)
{
    // Built aside while folderCounts runs, so views keep the old tree until install(). The old
    // nodes are destroyed inside the reset, when views give up the indexes that point to them.
    Roots roots;
    QList<TFolder> folderlist;
    const auto install = [&] {
        beginResetModel();
        m_roots = std::move(roots);
        m_folderlist = std::move(folderlist);
        endResetModel();
    };
    // Whatever addMailbox() does not catch goes on to the caller, but the mailboxes read so far
    // are installed first.
    try {
        for (int i = 0; i < mboxes.size(); ++i)
            addMailbox(roots, i, folderCounts, folderlist);
    } catch (...) {
        install();
        throw;
    }
    install();
}

QString FolderTreeModel::cleanedText(const QString& caption)
{
    // "Przychodzące (2/17)" becomes "Przychodzące", so paths stay the same when counts change.
    // Round brackets after a space in a folder's own name go as well: "Umowy (2024) (0/3)" gives
    // "Umowy".
    static const QRegularExpression counts(QStringLiteral(" \\([^)]*\\)"));
    return QString(caption).remove(counts);
}

QString FolderTreeModel::GetNodePath(const QModelIndex& node) const
{
    QString path;
    // Climbs from the node to its root, putting each name in front, which leaves one backslash at
    // the end to chop. An invalid index gives an empty path.
    for (const Node* n = this->node(node); n; n = n->parent)
        path = cleanedText(n->text) + QLatin1Char('\\') + path;
    path.chop(1);
    return path;
}

QModelIndex FolderTreeModel::FindNodeByPath(const QString& NodePath) const
{
    const QStringList parts = NodePath.split(QLatin1Char('\\'));
    QModelIndex found;
    for (const QString& part : parts) {
        // found starts invalid, which children() reads as the top level; each match then leads one
        // level down. Among equal cleaned names the first one wins.
        const auto& level = children(found);
        if (level.empty())
            return {};
        const auto it = std::find_if(level.begin(), level.end(),
                                     [&](const std::unique_ptr<Node>& n) { return cleanedText(n->text) == part; });
        if (it == level.end())
            return {};
        found = createIndex((*it)->row, 0, it->get());
    }
    return found;
}

std::optional<TNodeData> FolderTreeModel::nodeData(const QModelIndex& index) const
{
    const Node* n = node(index);
    return n ? n->data : std::nullopt;
}

qint64 FolderTreeModel::messageTotal(const QModelIndex& index) const
{
    const Node* n = node(index);
    return n ? n->total : 0;
}

QList<TNodeData> FolderTreeModel::foldersOf(int mbox_idx) const
{
    QList<TNodeData> folders;
    if (mbox_idx < 0 || mbox_idx >= int(m_roots.size()))
        return folders;
    for (const std::unique_ptr<Node>& child : m_roots.at(size_t(mbox_idx))->children) {
        if (child->data)
            folders.append(*child->data);
    }
    return folders;
}

int FolderTreeModel::mailboxIndex(const QModelIndex& node)
{
    if (!node.isValid())
        return -1;
    QModelIndex root = node;
    while (root.parent().isValid())
        root = root.parent();
    return root.row();
}

const FolderTreeModel::Node* FolderTreeModel::node(const QModelIndex& index) const
{
    // Another model's index would hold a pointer to something else, so it is refused before the
    // cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<const Node*>(index.internalPointer());
}

// Whatever is no node of this model, the invalid index above all, stands for the hidden root,
// whose children are the mailboxes.
const std::vector<std::unique_ptr<FolderTreeModel::Node>>& FolderTreeModel::children(const QModelIndex& parent) const
{
    const Node* n = node(parent);
    return n ? n->children : m_roots;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const auto& level = children(parent);
    if (row >= int(level.size()))
        return {};
    return createIndex(row, 0, level.at(size_t(row)).get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = node(child);
    // Mailbox roots have no parent node, and an invalid index tells Qt that they are top-level.
    if (!n || !n->parent)
        return {};
    return createIndex(n->parent->row, 0, n->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(children(parent).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->text;
    case BrowserRoles::BoldRole:
        return n->data && n->data->bold;
    case BrowserRoles::ImageIndexRole:
        return n->image > 0 ? QVariant(n->image) : QVariant();
    case BrowserRoles::NodeDataRole:
        return n->data ? QVariant::fromValue(*n->data) : QVariant();
    case BrowserRoles::MailboxIndexRole:
        return mailboxIndex(index);
    // Only a mailbox root can have a failure, so folders get no tooltip from here.
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return n->failure.isEmpty() ? QVariant() : QVariant(n->failure);
    default:
        return {};
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
