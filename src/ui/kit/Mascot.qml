import QtQuick

// The product's mascot in a `size` px square: the amber question bubble. Decoration only.
Symbol {
    name: "questionmark.bubble.fill"
    color: "#F8BE2E"
    Accessible.ignored: true
}
