#pragma once

class TDatabaseConnection
{
};
