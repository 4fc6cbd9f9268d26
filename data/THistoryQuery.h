#pragma once

class THistoryQuery
{
};
