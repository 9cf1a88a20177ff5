#pragma once

// The QML scenes of the view tests and the screenshots, one function each. Kept apart from the
// tests' own file because moc cannot read raw string literals.

#include <QString>

namespace Scenes {
// A box of one runner (`runner`), with an item right under it ("below") that shows whether
// the box takes room.
QString operationBox();
// A step frame with two items of content, "first" and "second".
QString scaffold();
// A step frame with a long subtitle and twelve buttons.
QString longScaffold();
// The check rows of `model.checks.systemChecks`.
QString checkRows();
// A test button busy while the blocking test runs; its action counts `calls`.
QString testButton();
// A log pane ("pane"), 160 high.
QString logPane();
// The ports panel ("panel") of `model`.
QString portsPanel();
// Every component at once, with long texts, in a step frame: `model` (its check rows, its
// busy keys, its ports) and `runner` (the box).
QString gallery();

} // namespace Scenes
