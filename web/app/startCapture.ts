// Imported first by the entry module: capture starts before any other module can log.
import { startConsoleCapture } from '@/core/consoleCapture'
startConsoleCapture()
