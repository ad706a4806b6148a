#pragma once

#include <QDialog>

class QTableWidget;

// The target folder picker: lists folder_names and puts the one the user double-clicks (or
// picks with Enter) into target_label. Closed any other way, target_label stays as the caller
// left it: empty. Sized to its longest name and the number of names.
class Tfm_folders_lst : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MinClientWidth = 250;
    static constexpr int MinClientHeight = 20;

    explicit Tfm_folders_lst(QWidget* parent = nullptr);

    QTableWidget* sg1 = nullptr;

    // Client width: the widest name + 24, at least 250; client height: the rows + 10, at
    // least 20 (and no more than the screen holds). The column spans the grid less 4.
    void ResizeFormToGridContent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sg1DblClick();
};
