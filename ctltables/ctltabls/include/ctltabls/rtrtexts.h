// The texts of a routing condition's codes (BTRouteCond's op and connector):
// one table each for the router's trace, the customizer, the export, the
// report and the import, so that a text read back is the text written.
#pragma once

#include <cstdint>

// 15-character slots; slot 0 holds the number of codes as text, slot n the
// text of code n.
inline constexpr char RTR_Operators[9][15] = {"8", " = ", " > ", " < ", " >= ", " <= ", " <> ", " is not FOUND",
                                              " is EMPTY"};
inline constexpr char RTR_Connectors[4][15] = {"3", " and ", " or ", "."};
inline constexpr uint16_t RTR_OPERATOR_COUNT = 8;
inline constexpr uint16_t RTR_CONNECTOR_COUNT = 3;
inline constexpr uint16_t RTR_CONNECTOR_AND = 1;
inline constexpr uint16_t RTR_CONNECTOR_OR = 2;
inline constexpr uint16_t RTR_CONNECTOR_END = 3;  // "." ends the conditions

// The text of an operator code; empty for a code outside 1 to 8.
constexpr const char* rtrOperatorText(uint16_t op) { return op >= 1 && op <= RTR_OPERATOR_COUNT ? RTR_Operators[op] : ""; }
// The text of a connector code; empty for a code outside 1 to 3.
constexpr const char* rtrConnectorText(uint16_t connector) {
    return connector >= 1 && connector <= RTR_CONNECTOR_COUNT ? RTR_Connectors[connector] : "";
}
