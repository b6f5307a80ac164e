// A dialog described as data, as a resource template describes it: the
// caption, the size and every control with its numeric id, kind, text,
// place in dialog units and styles. The Dialog builds its window from it.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

namespace ui {

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    BitmapButton,
    Static,
    EtchedLine,
    GroupBox,
    CheckBox,
    RadioButton,
    Edit,
    IpAddress,
    DropDownList,
    CheckListBox,
    ListView,
};

namespace style {
inline constexpr uint32_t Disabled = 1u << 0;
inline constexpr uint32_t Hidden = 1u << 1;
inline constexpr uint32_t Password = 1u << 2;
inline constexpr uint32_t ReadOnly = 1u << 3;
inline constexpr uint32_t Number = 1u << 4;
// Starts a group: the radio buttons from one control with Group to the next
// one are one set, of which one is checked.
inline constexpr uint32_t Group = 1u << 5;
inline constexpr uint32_t NoTabStop = 1u << 6;
inline constexpr uint32_t Border = 1u << 7;
inline constexpr uint32_t SingleSelection = 1u << 8;
inline constexpr uint32_t ShowSelectionAlways = 1u << 9;
inline constexpr uint32_t Multiline = 1u << 10;
inline constexpr uint32_t CenterText = 1u << 11;
inline constexpr uint32_t RightText = 1u << 12;
}  // namespace style

struct ControlTemplate {
    int id;
    ControlKind kind;
    QString text;  // '&' marks the mnemonic
    QRect place;   // dialog units
    uint32_t styles = 0;
    int textLimit = 0;  // edits: most characters, 0 for no limit of ours
};

struct DialogTemplate {
    int id;
    QString caption;
    QSize size;  // dialog units
    std::vector<ControlTemplate> controls;
};

}  // namespace ui
