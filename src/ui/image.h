#pragma once
#include <QImage>
#include <QWidget>

// A picture control with the classic switches: AutoSize takes the picture's size, Stretch with
// Proportional draws it as large as fits with its proportions kept, always from the top-left
// corner. Transparent pictures let what lies beneath show through.
class TImage : public QWidget
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    const QImage &Picture() const { return FPicture; }
    // Keeps its own (shared, copy-on-write) copy of the picture.
    void SetPicture(const QImage &picture);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool on);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool on);
    // Smooth scaling for decoration (the monitor picture); the snapshot views draw plainly.
    void SetSmooth(bool on) { FSmooth = on; }

    // Where the picture is drawn inside the control.
    QRect DrawnRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FPicture;
    bool FAutoSize = false;
    bool FStretch = false;
    bool FProportional = false;
    bool FSmooth = false;
    mutable QImage FScaled; // the smoothly scaled picture for the last drawn size
};
