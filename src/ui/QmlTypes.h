#pragma once

// Makes the model's types known to QML under the module Harborly. Call once, before loading.
void registerQmlTypes();
