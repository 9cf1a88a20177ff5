#pragma once

class QQmlEngine;

// Makes the model's types known to QML under the module Harborly. Call once, before loading.
void registerQmlTypes();

// Lets an engine find the module Harborly, whose files live in the resources under :/Harborly
// (Qt 6.4 does not look there by itself). Call before loading anything that imports it.
void addQmlImports(QQmlEngine &engine);
