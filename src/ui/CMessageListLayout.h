#pragma once

#include <functional>

#include <QVBoxLayout>

/**
 * The message list's vertical box. It keeps the rows in order, each with its stretch, like
 * any box; it lays them out itself only while they are few. Once the list places its rows
 * (placeRowsElsewhere), the box answers its size from the height the list gives it and no
 * longer passes over its items: each such pass costs every row, and every row shown, hidden
 * or resized would start one.
 */
class CMessageListLayout : public QVBoxLayout
{
public:
    /// Told the box's new rectangle, so that the rows in view take its width.
    using GeometryHandler = std::function<void(const QRect &rect)>;

    explicit CMessageListLayout(QWidget *parent);

    /// From now on the rows are placed by the caller and take rowsBottom (below the top margin).
    void placeRowsElsewhere(int rowsBottom, GeometryHandler onGeometry);
    void setRowsBottom(int rowsBottom);
    /// The box lays out its rows again.
    void layOutRowsAgain();
    bool rowsPlacedElsewhere() const { return m_bPlacedElsewhere; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    bool hasHeightForWidth() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    QSize placedSize(int width) const;

    bool m_bPlacedElsewhere = false;
    int m_nRowsBottom = 0;
    // The box's own answers when the rows were taken over; rows never change their widths.
    int m_nHintWidth = 0;
    int m_nMinimumWidth = 0;
    int m_nMaximumWidth = 0;
    bool m_bHeightForWidth = false;
    Qt::Orientations m_expanding;
    GeometryHandler m_onGeometry;
};
