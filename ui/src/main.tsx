// The page script of both windows.
import "../styles/app.css";
import { startPage } from "./core/entry";

startPage();
