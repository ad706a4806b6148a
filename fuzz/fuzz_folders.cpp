// The folder tree built from "/numberMessages" answers: one answer per mailbox, each any JSON.
//
// Input: the first mailbox's answer, then optionally 0xFF and the second mailbox's answer.

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "browser/BrowserRoles.h"
#include "browser/FolderTreeModel.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>

namespace {

void checkNode(const FolderTreeModel& model, const QModelIndex& node)
{
    static const QRegularExpression counted(QStringLiteral(" \\(-?[0-9]+/-?[0-9]+\\)$"));
    const QString caption = node.data().toString();
    const std::optional<TNodeData> data = model.nodeData(node);
    // A fixed folder the answer did not name stays blank; every other node shows its counts.
    FUZZ_CHECK_DETAIL(caption.isEmpty() ? !data.has_value() : counted.match(caption).hasMatch(), caption);
    if (data)
        FUZZ_CHECK(data->mboxidx == FolderTreeModel::mailboxIndex(node));

    // The path that keeps a node selected across rebuilds leads back to a node of that path
    // (captions holding "\" cannot be found again, which only loses the selection).
    const QString path = model.GetNodePath(node);
    const QModelIndex found = model.FindNodeByPath(path);
    FUZZ_CHECK_DETAIL(!found.isValid() || model.GetNodePath(found) == path, path);
    if (!caption.contains(QLatin1Char('\\')) && !model.data(node.parent()).toString().contains(QLatin1Char('\\')))
        FUZZ_CHECK_DETAIL(found.isValid(), path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    fuzz::openThrowawayStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\xff');
    JsonValue answers[2];
    parseJson(split < 0 ? input : input.left(split), answers[0]);
    parseJson(split < 0 ? input : input.mid(split + 1), answers[1]);

    FolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An entry without its members fails its own mailbox only: "[BŁĄD] " and the reason as
    // the root's tooltip; the other mailboxes are built.
    model.rebuild([&](int mbox_idx) { return answers[mbox_idx]; });

    FUZZ_CHECK(model.rowCount() == mboxes.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex root = model.index(row, 0);
        const QString caption = root.data().toString();
        const bool unreadable = root.data(Qt::ToolTipRole).isValid();
        FUZZ_CHECK(!unreadable || answers[row].is_array());
        if (!answers[row].is_array() || unreadable) {
            FUZZ_CHECK_DETAIL(caption.startsWith(QStringLiteral("[BŁĄD] ")), caption);
            FUZZ_CHECK(model.rowCount(root) == 0);
        } else {
            FUZZ_CHECK_DETAIL(!caption.startsWith(QLatin1Char('[')), caption);
            FUZZ_CHECK(model.rowCount(root) >= 5);
        }
        checkNode(model, root);
        for (int child = 0; child < model.rowCount(root); ++child)
            checkNode(model, model.index(child, 0, root));
    }
    // Move targets come from the answers of their own mailbox.
    for (const TFolder& folder : model.folderlist()) {
        FUZZ_CHECK(folder.mbox_idx >= 0 && folder.mbox_idx < model.rowCount());
        FUZZ_CHECK(answers[folder.mbox_idx].is_array());
        FUZZ_CHECK(!model.index(folder.mbox_idx, 0).data(Qt::ToolTipRole).isValid());
    }
    return 0;
}
