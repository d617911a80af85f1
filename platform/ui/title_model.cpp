/*
 * Serves column titles to a header view through headerData alone, as the model has no rows and
 * therefore no cell data.
 */
#include "platform/ui/title_model.h"

namespace tableclip {

void TitleModel::SetTitles(std::vector<QString> titles) {
  // The column count may change here, so titles_ is replaced only between the two reset calls.
  beginResetModel();
  titles_ = std::move(titles);
  endResetModel();
}

int TitleModel::rowCount(const QModelIndex&) const { return 0; }

int TitleModel::columnCount(const QModelIndex& parent) const {
  // A table's cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant TitleModel::data(const QModelIndex&, int) const { return {}; }

QVariant TitleModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(titles_.size())) {
    return {};
  }
  if (role == Qt::DisplayRole) return titles_[section];
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

}  // namespace tableclip
