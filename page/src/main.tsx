import { render } from "preact";
import { MonitorApp } from "./MonitorApp";

render(<MonitorApp />, document.getElementById("root")!);
