#pragma once

class QWidget;

// Centres a window on the monitor that holds it (the whole monitor, not its work area).
void centreOnMonitor(QWidget* window);
