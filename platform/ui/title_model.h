#pragma once

// The titles of the grid's columns as an item model for the title row's header view:
// one column per field, no rows.

#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace tableclip {

class TitleModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // One column per title, in order, replacing the former ones (a model reset).
  void SetTitles(std::vector<QString> titles);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<QString> titles_;
};

}  // namespace tableclip
