// What a process holds, shaped as the native side answers it: the fixtures of the unit and the
// browser tests of the details lists.
import type { Connection } from "../../src/views/processHoldings";

/** A TCP listener on loopback: the remote end is no address at all. */
export const LISTENER: Connection = {
  protocol: "tcp",
  local_address: "127.0.0.1",
  local_port: 8080,
  remote_address: "0.0.0.0",
  remote_port: 0,
  state: "listen",
  fd: 5,
};
