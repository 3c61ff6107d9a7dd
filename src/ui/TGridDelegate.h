#pragma once

#include <QStyledItemDelegate>

// Draws the list's grid lines under each cell, after the style has drawn the
// cell itself, so a selected row keeps its text and highlight.
class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
