-- tshark/Wireshark: the X.25 data of the RERID Avod's virtual circuits, whose
-- call user data begins with the protocol byte 0xCA, are the transport TPDUs
-- of the engine; the rest of the call user data ("ZIBO2V31", perhaps followed
-- by 01 01) names the partner and is shown as it is.
-- Use: tshark -r capture.pcap -X lua_script:zibolcotp.lua
local cotp = Dissector.get("ositp")
local zibol = Proto("zibolvc", "ZIBOL virtual circuit")

function zibol.dissector(tvb, pinfo, tree)
  if tvb:len() >= 8 and tvb(0, 8):string() == "ZIBO2V31" then
    tree:add(zibol, tvb(), "Call user data: " .. tvb(0, 8):string())
    return tvb:len()
  end
  return cotp:call(tvb, pinfo, tree)
end

DissectorTable.get("x.25.spi"):add(0xCA, zibol)
