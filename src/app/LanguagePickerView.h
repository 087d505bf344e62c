#pragma once

#include "app/Languages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace voxlet {

// The one control for choosing a language of type L: a titled list of every case in case
// order. Only the user's choice reaches `onChosen`; a selection set from outside just shows.
template <LanguageOption L> class LanguagePickerView final : public QWidget {
public:
    LanguagePickerView(const QString& title, L selection, std::function<void(L)> onChosen,
                       QWidget* parent = nullptr)
        : QWidget(parent), m_onChosen(std::move(onChosen)), m_box(new QComboBox(this)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(title, this);
        label->setBuddy(m_box);
        layout->addWidget(label);
        layout->addWidget(m_box, 1);
        m_box->setObjectName(QStringLiteral("languagePicker"));
        m_box->setAccessibleName(title);
        for (const L language : languageCases<L>())
            m_box->addItem(rowText(language));
        setSelection(selection);
        QObject::connect(m_box, &QComboBox::activated, this, [this](int index) {
            if (index >= 0 && index < languageCases<L>().size() && m_onChosen)
                m_onChosen(languageCases<L>()[index]);
        });
    }

    // Shows `language` as the current row; nothing is written.
    void setSelection(L language) { m_box->setCurrentIndex(languageCases<L>().indexOf(language)); }
    L selection() const { return languageCases<L>()[m_box->currentIndex()]; }
    QComboBox* comboBox() const { return m_box; }

    // "English", or "Spanish (Español)" when the native name differs.
    static QString rowText(L language) {
        const QString display = displayName(language);
        const QString native = nativeName(language);
        if (native.isEmpty() || native == display)
            return display;
        return display + QStringLiteral(" (") + native + u')';
    }

private:
    std::function<void(L)> m_onChosen;
    QComboBox* m_box;
};

} // namespace voxlet
