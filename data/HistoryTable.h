#pragma once

// Which of the two call-history tables: received (LIGACOES_RECEBIDAS) or placed (LIGACOES_REALIZADAS) calls.
enum class HistoryTable
{
    Received,
    Placed
};
