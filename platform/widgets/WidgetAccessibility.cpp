/*
 * Gives Qt's accessibility layer an interface for each of three painted widgets.
 * InstallWidgetAccessibility registers MakeWidgetAccessible, which Qt calls with a class name and
 * an object when it wants an interface. The dial answers with a single object that has a value;
 * the strip and the panel hand out a child per section or item, which TPartInterfaces makes on
 * first request and releases with the owner's interface. Children read text, state and place from
 * the widget at each call, so they keep no copy that could go stale. The Announce functions send
 * the change events.
 */
#include "platform/widgets/WidgetAccessibility.h"

#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RotorDial.h"
#include "platform/widgets/SectionStrip.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

// Where the needle goes: the value held within the scale. The dial's text says the value as given.
double NeedleValue(const TRotorDial& Dial) {
    // A Value of 400 gives 360 and one of -5 gives 0. The change event and currentValue both use
    // this, so a tool hears and reads the same number.
    return std::clamp(Dial.Value(), TRotorDial::MinimumValue, TRotorDial::MaximumValue);
}

// A part of a painted widget that has no widget of its own: a section of a strip, an item of a
// pin panel. It lives as long as the owner's interface and goes invalid with the owner.
template <typename TOwner> class TPartAccessible : public QAccessibleInterface {
public:
    TPartAccessible(TOwner* Owner, int Index) : FOwner(Owner), FIndex(Index) {}

    // The QPointer turns null when the widget is destroyed, so a tool that still holds the part
    // finds it invalid.
    bool isValid() const override { return FOwner != nullptr; }
    // A part has no QObject, so Qt cannot find its interface from an object; TPartInterfaces
    // registers it by hand instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(FOwner.data());
    }
    QAccessibleInterface* child(int /*Index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*Child*/) const override { return -1; }
    QAccessibleInterface* childAt(int /*X*/, int /*Y*/) const override { return nullptr; }
    void setText(QAccessible::Text /*Kind*/, const QString& /*Text*/) override {}
    QRect rect() const override {
        // PartRect uses FOwner without a test of its own, so this one has to come first.
        if (!FOwner)
            return {};
        const QRect Area = PartRect();
        // Tools work in screen coordinates: the corner is mapped and the size stays as it is.
        return {FOwner->mapToGlobal(Area.topLeft()), Area.size()};
    }

protected:
    // The part's area in the owner's coordinates.
    virtual QRect PartRect() const = 0;

    QPointer<TOwner> FOwner;
    int FIndex;
};

// The interfaces of a widget's parts, made on first demand and kept, so that tools see the same
// object every time.
class TPartInterfaces {
public:
    TPartInterfaces() = default;
    // The ids are owned here; a copy would delete the same interfaces a second time.
    TPartInterfaces(const TPartInterfaces&) = delete;
    TPartInterfaces& operator=(const TPartInterfaces&) = delete;
    // The parts belong to no QObject whose end would remove them from Qt's registry, so they are
    // deleted here. A slot of 0 is a part that was never asked for.
    ~TPartInterfaces() {
        for (QAccessible::Id Id : FIds)
            if (Id != 0)
                QAccessible::deleteAccessibleInterface(Id);
    }

    // Index must not be negative; the child methods check the range before they call. Asking for
    // index 3 first grows the list to four slots and leaves 0 to 2 empty. Make runs only for an
    // empty slot, and Qt's registry takes over the object it returns.
    template <typename TMake> QAccessibleInterface* Get(int Index, TMake Make) {
        const auto Slot = static_cast<size_t>(Index);
        if (Slot >= FIds.size())
            FIds.resize(Slot + 1, 0);
        if (FIds[Slot] == 0)
            FIds[Slot] = QAccessible::registerAccessibleInterface(Make());
        return QAccessible::accessibleInterface(FIds[Slot]);
    }
    // Compares by identity, so it finds only parts that Get has already made; any other interface
    // gives -1.
    int IndexOf(const QAccessibleInterface* Part) const {
        const auto Found = std::find_if(FIds.begin(), FIds.end(), [&](QAccessible::Id Id) {
            return Id != 0 && QAccessible::accessibleInterface(Id) == Part;
        });
        return Found == FIds.end() ? -1 : static_cast<int>(Found - FIds.begin());
    }

private:
    std::vector<QAccessible::Id> FIds;
};

class TRotorDialAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TRotorDialAccessible(TRotorDial* Dial) : QAccessibleWidget(Dial, QAccessible::Dial) {}

    // The value's text is the dial's own, which need not match the number from currentValue, as
    // that one is held within the scale.
    QString text(QAccessible::Text Kind) const override {
        return Kind == QAccessible::Value ? Dial()->DialText() : QAccessibleWidget::text(Kind);
    }
    void* interface_cast(QAccessible::InterfaceType Type) override {
        // The cast has to be made before the pointer becomes a void*: with two base classes, the
        // value interface lies at a different address from the start of the object.
        if (Type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }

    QVariant currentValue() const override { return NeedleValue(*Dial()); }
    // The dial only shows what the board reports.
    void setCurrentValue(const QVariant& /*Value*/) override {}
    QVariant maximumValue() const override { return TRotorDial::MaximumValue; }
    QVariant minimumValue() const override { return TRotorDial::MinimumValue; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    // The cast relies on MakeWidgetAccessible, which makes this interface only for a matching
    // class name.
    TRotorDial* Dial() const { return static_cast<TRotorDial*>(widget()); }
};

class TSectionAccessible : public TPartAccessible<TSectionStrip> {
public:
    using TPartAccessible::TPartAccessible;

    QString text(QAccessible::Text Kind) const override {
        // SectionText throws for an index outside the strip, but sections are only ever added, so
        // an index that was valid when the part was made stays valid.
        return FOwner && Kind == QAccessible::Name ? FOwner->SectionText(FIndex) : QString();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State State;
        State.readOnly = true;
        State.invisible = !FOwner || !FOwner->isVisible();
        return State;
    }

protected:
    QRect PartRect() const override { return FOwner->SectionRect(FIndex); }
};

// A strip with sections is a group of texts; the empty strip is blank space.
class TSectionStripAccessible : public QAccessibleWidget {
public:
    explicit TSectionStripAccessible(TSectionStrip* Strip)
        : QAccessibleWidget(Strip, QAccessible::Grouping) {}

    // Worked out at each call, so the role changes as soon as the first section is added.
    QAccessible::Role role() const override {
        return Strip()->SectionCount() > 0 ? QAccessible::Grouping : QAccessible::Whitespace;
    }
    int childCount() const override { return Strip()->SectionCount(); }
    QAccessibleInterface* child(int Index) const override {
        if (Index < 0 || Index >= childCount())
            return nullptr;
        return FSections.Get(Index, [&] { return new TSectionAccessible(Strip(), Index); });
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        return FSections.IndexOf(Child);
    }
    // X and Y are screen coordinates, as are the parts' rectangles. The search makes the parts it
    // passes over; a point beyond the last section gives null.
    QAccessibleInterface* childAt(int X, int Y) const override {
        for (int Index = 0; Index < childCount(); ++Index)
            if (child(Index)->rect().contains(X, Y))
                return child(Index);
        return nullptr;
    }

private:
    TSectionStrip* Strip() const { return static_cast<TSectionStrip*>(widget()); }

    mutable TPartInterfaces FSections;
};

class TPinItemAccessible : public TPartAccessible<TPinPanel>, public QAccessibleActionInterface {
public:
    using TPartAccessible::TPartAccessible;

    QString text(QAccessible::Text Kind) const override {
        if (!FOwner)
            return {};
        switch (Kind) {
        case QAccessible::Name:
            return FOwner->ItemCaption(FIndex);
        case QAccessible::Description:
            return PinReading();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override {
        QAccessible::State State;
        if (!FOwner)
            return State;
        State.checkable = true;
        State.focusable = true;
        // The checked item and the focused one come from separate indices and can differ; an item
        // counts as focused only while the panel itself has the focus.
        State.checked = FOwner->ItemIndex() == FIndex;
        State.focused = FOwner->hasFocus() && FOwner->FocusItem() == FIndex;
        State.invisible = !FOwner->isVisible();
        return State;
    }
    void* interface_cast(QAccessible::InterfaceType Type) override {
        return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& Action) override {
        // An action name other than the one actionNames lists is ignored, as is a call after the
        // panel is gone.
        if (FOwner && Action == pressAction())
            FOwner->PressItem(FIndex);
    }
    QStringList keyBindingsForAction(const QString& /*Action*/) const override { return {}; }

protected:
    QRect PartRect() const override { return FOwner->ItemRect(FIndex); }

private:
    // Expects a living owner, which text has tested before it calls. A pin without a report gets
    // an empty description rather than "off".
    QString PinReading() const {
        switch (FOwner->ItemReading(FIndex)) {
        case TPinReading::Off:
            return QStringLiteral("off");
        case TPinReading::On:
            return QStringLiteral("on");
        case TPinReading::Unreported:
            break;
        }
        return {};
    }
};

// The panel: a group with one child per item.
class TPinPanelAccessible : public QAccessibleWidget {
public:
    explicit TPinPanelAccessible(TPinPanel* Panel)
        : QAccessibleWidget(Panel, QAccessible::Grouping) {}

    QString text(QAccessible::Text Kind) const override {
        return Kind == QAccessible::Name ? Panel()->Caption() : QAccessibleWidget::text(Kind);
    }
    int childCount() const override { return Panel()->ItemCount(); }
    QAccessibleInterface* child(int Index) const override {
        if (Index < 0 || Index >= childCount())
            return nullptr;
        return FItems.Get(Index, [&] { return new TPinItemAccessible(Panel(), Index); });
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        return FItems.IndexOf(Child);
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        // An index outside the items becomes null in child, so a point that hits no item needs no
        // test here.
        return child(Panel()->ItemAt(Panel()->mapFromGlobal(QPoint(X, Y))));
    }
    QAccessibleInterface* focusChild() const override {
        return Panel()->hasFocus() ? child(Panel()->FocusItem()) : nullptr;
    }

private:
    TPinPanel* Panel() const { return static_cast<TPinPanel*>(widget()); }

    mutable TPartInterfaces FItems;
};

template <typename TWidget> bool IsClass(const QString& ClassName) {
    return ClassName == QLatin1String(TWidget::staticMetaObject.className());
}

// Qt asks with the object's own class name first and then with those of its base classes, so a
// class derived from one of these widgets is served too. Null leaves the object to other
// factories.
QAccessibleInterface* MakeWidgetAccessible(const QString& ClassName, QObject* Object) {
    if (!Object || !Object->isWidgetType())
        return nullptr;
    if (IsClass<TRotorDial>(ClassName))
        return new TRotorDialAccessible(static_cast<TRotorDial*>(Object));
    if (IsClass<TSectionStrip>(ClassName))
        return new TSectionStripAccessible(static_cast<TSectionStrip*>(Object));
    if (IsClass<TPinPanel>(ClassName))
        return new TPinPanelAccessible(static_cast<TPinPanel*>(Object));
    return nullptr;
}

} // namespace

void InstallWidgetAccessibility() {
    // Each widget calls this from its constructor; the static's initialiser runs once, so the
    // factory is installed a single time.
    static const bool Installed = [] {
        QAccessible::installFactory(MakeWidgetAccessible);
        return true;
    }();
    Q_UNUSED(Installed);
}

void AnnounceDialChange(TRotorDial* Dial) {
    if (!QAccessible::isActive())
        return;
    // The event can live on the stack, as updateAccessibility is done with it when it returns.
    QAccessibleValueChangeEvent Event(Dial, NeedleValue(*Dial));
    QAccessible::updateAccessibility(&Event);
}

void AnnounceSectionText(TSectionStrip* Strip, int Index) {
    if (!QAccessible::isActive())
        return;
    // A section gives its text as its name, hence NameChanged. The event is sent for the strip,
    // and the child number, the same index that child() takes, points to the section.
    QAccessibleEvent Event(Strip, QAccessible::NameChanged);
    Event.setChild(Index);
    QAccessible::updateAccessibility(&Event);
}
