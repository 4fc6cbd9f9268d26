/*
 * Appends a line, scrolls to it and clears the selection that setCurrentRow makes.
 */
#include "app/TStatusLog.h"

void TStatusLog::AppendStatusLine(const QString& Text)
{
    addItem(Text);
    setCurrentRow(count() - 1);
    scrollToBottom();
    clearSelection();
}
