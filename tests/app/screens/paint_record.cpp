#include "tests/app/screens/paint_record.h"

#include <QGraphicsEffect>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextItem>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

constexpr double kLargestDot = 16.0;
constexpr double kLargestMark = 24.0;

bool qtClassName(const QString& name) {
    static const QRegularExpression qtClass(QStringLiteral("^Q[A-Z]\\w*$"));
    return qtClass.match(name).hasMatch();
}

// Whether `widget` is one of Qt's own classes (whose style draws its frames and handles), read
// from its dynamic type: a studio widget without Q_OBJECT still reports QWidget as its meta class.
bool qtOwnWidget(const QWidget* widget) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
    const QString type = QString::fromLatin1(status == 0 && name ? name : typeid(*widget).name());
    std::free(name);
    return qtClassName(type);
}

// Whether `widget` draws itself from scratch: one of the studio's own classes made straight from
// QWidget. A subclass of a Qt control (a text box that grows) lets the style draw its frame, whose
// rounded corners are no marks.
bool drawsItself(const QWidget* widget) {
    if (qtOwnWidget(widget)) return false;
    const QMetaObject* meta = widget->metaObject();
    while (meta && !qtClassName(QString::fromLatin1(meta->className()))) meta = meta->superClass();
    return meta == &QWidget::staticMetaObject;
}

class RecordingEngine : public QPaintEngine {
public:
    explicit RecordingEngine(PaintRecord& out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}

    // Rounded bars and dots are paths (a rounded rectangle reaches the engine as one).
    void drawPath(const QPainterPath& path) override {
        QPainter* painter = this->painter();
        if (painter) addMark(painter, widgetOf(painter), path.boundingRect(), true);
    }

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
        if (!painter) return;
        if (!filled(painter)) {
            // A ring: an empty slot.
            addMark(painter, widgetOf(painter), r, false);
            return;
        }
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
    static bool filled(QPainter* painter) {
        return painter->brush().style() == Qt::SolidPattern && painter->brush().color().alpha() > 0 &&
               painter->opacity() > 0;
    }
    static bool outlined(QPainter* painter) {
        const QPen& pen = painter->pen();
        return pen.style() != Qt::NoPen && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() > 0 &&
               painter->opacity() > 0;
    }

    // A small shape a studio widget paints: measured by its outline where one shows, else by its
    // fill (`mayFill`). What the style draws (a radio button's ring, a frame's corner) is left out.
    void addMark(QPainter* painter, QWidget* widget, const QRectF& shape, bool mayFill) {
        const bool outline = outlined(painter);
        if (!widget || !drawsItself(widget) || (!outline && !(mayFill && filled(painter)))) return;
        const double halfPen = outline ? std::max(1.0, painter->pen().widthF()) / 2 : 0;
        const QRectF box = painter->deviceTransform().mapRect(shape.adjusted(-halfPen, -halfPen, halfPen, halfPen));
        if (box.width() > kLargestMark || box.height() > kLargestMark || std::min(box.width(), box.height()) < 3) return;
        PaintedMark m;
        m.widget = widget;
        m.colour = colourOf(outline ? painter->pen().color() : painter->brush().color(), painter->opacity());
        m.box = box;
        m.clip = clipOf(painter);
        out_.marks.append(m);
    }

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
    // A widget drawn through a graphics effect (the tour card's shadow) reaches the device as one
    // finished picture: its effect is set aside while recording, so that its texts and marks are
    // recorded one by one.
    QList<QGraphicsEffect*> setAside;
    QList<QWidget*> widgets = page->findChildren<QWidget*>();
    widgets.prepend(page);
    for (QWidget* widget : widgets) {
        if (QGraphicsEffect* effect = widget->graphicsEffect(); effect && effect->isEnabled()) {
            effect->setEnabled(false);
            setAside.append(effect);
        }
    }
    page->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    for (QGraphicsEffect* effect : setAside) effect->setEnabled(true);
    return out;
}
