#pragma once

class QTextStream;

/// `velmar_host --speed-test`: runs the "网络检测" without a window, drawing a text progress bar on
/// `out` and then one line per network ("线路一: 76.8 Mbps" or the error). Returns the exit code:
/// 0 when both tests gave a speed, 1 otherwise. Needs a running application object.
int RunNetworkCheckConsole(QTextStream& out);
