#include "tests/app/screens/paint_record.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <memory>

namespace {

constexpr double kLargestDot = 16.0;

class RecordingEngine : public QPaintEngine {
public:
    explicit RecordingEngine(PaintRecord& out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        QPainter* painter = this->painter();
        if (!painter || item.text().trimmed().isEmpty()) return;
        const QTransform device = painter->deviceTransform();
        PaintedText t;
        t.widget = widgetOf(painter);
        t.text = item.text();
        t.font = item.font();
        t.colour = colourOf(painter->pen().color(), painter->opacity());
        t.box = device.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        t.clip = clipOf(painter);
        out_.texts.append(t);
    }

    void drawEllipse(const QRectF& r) override {
        QPainter* painter = this->painter();
        if (!painter || painter->brush().style() != Qt::SolidPattern) return;
        const QRectF box = painter->deviceTransform().mapRect(r);
        if (box.width() > kLargestDot || box.height() > kLargestDot || box.width() < 3) return;
        PaintedDot d;
        d.widget = widgetOf(painter);
        d.colour = colourOf(painter->brush().color(), painter->opacity());
        d.box = box;
        d.clip = clipOf(painter);
        out_.dots.append(d);
    }

private:
    static QWidget* widgetOf(QPainter* painter) {
        QPaintDevice* device = painter->device();
        return device && device->devType() == QInternal::Widget ? static_cast<QWidget*>(device) : nullptr;
    }
    static QRgb colourOf(const QColor& c, double opacity) {
        QColor out = c;
        out.setAlphaF(c.alphaF() * opacity);
        return out.rgba();
    }
    QRectF clipOf(QPainter* painter) const {
        QRectF clip = systemClip().isEmpty() ? QRectF(-1e6, -1e6, 2e6, 2e6) : QRectF(systemClip().boundingRect());
        if (painter->hasClipping()) clip &= painter->deviceTransform().mapRect(painter->clipBoundingRect());
        return clip;
    }

    PaintRecord& out_;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(QSize size, PaintRecord& out) : size_(size), engine_(std::make_unique<RecordingEngine>(out)) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    std::unique_ptr<RecordingEngine> engine_;
};

}  // namespace

QString widgetName(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
    if (widget->objectName().isEmpty()) {
        for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
                name += QStringLiteral(" in #") + w->objectName();
                break;
            }
        }
    }
    return name;
}

PaintRecord recordPaint(QWidget* page) {
    PaintRecord out;
    RecordingDevice device(page->size(), out);
    page->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return out;
}
